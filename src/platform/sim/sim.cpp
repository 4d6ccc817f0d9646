// The simulated platform: the interfaces of platform.h with virtual time, a
// scripted keyboard and a line whose far end is test code.
#include "platform/sim/sim.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>

#include "platform/common/drives.h"
#include "platform/common/exit_hooks.h"
#include "platform/console_model.h"
#include "platform/keys.h"
#include "platform/platform.h"

namespace {

constexpr unsigned long kDefaultFreeMemory = 655360;
constexpr uint64_t kDefaultTickLimit = 10000000;
// Looks that find nothing, one after the other with no idle step between:
// past this the program is spinning instead of waiting in the idle step.
constexpr uint64_t kSpinLimit = 5000000;

// The handler in the tick vector before the program hooks it: ends the
// interrupt and nothing else.
void endOfInterrupt() {}

struct ScheduledKey {
    uint64_t tick;
    uint64_t order;
    int key;
};

struct State {
    uint64_t ticks = 0;
    uint64_t tickLimit = kDefaultTickLimit;
    uint64_t emptyLooks = 0;
    int32_t idleLimit = 0;  // what the last idle step was given
    std::function<void()> tickHook;
    std::function<void()> lookHook;
    Platform::InterruptHandler vectors[256] = {};

    std::deque<int> keys;  // a key from the keypad has bit 8 set
    bool lastFromKeypad = false;
    std::deque<Platform::MouseEvent> mice;
    std::vector<ScheduledKey> scheduled;  // kept in (tick, order) order
    uint64_t keyOrder = 0;

    std::deque<uint8_t> lineIn;
    std::string lineOut;
    std::function<void()> peer;
    bool lineAccepted = true;
    bool lineReliable = false;
    const char* terminalName = "xterm-256color";
    int transmitterBusy = 0;
    long blockRoom = -1;  // bytes block writes may still take; -1 = no limit
    int speedCode = -1;
    int lineParameterRequests = 0;
    Sim::LineFraming framing = {0, 8, 0, 1, 0};
    uint32_t rateLimit = 4000000;
    bool lineGone = false;
    bool reopenable = true;
    std::string goneReason;
    std::string lineName = "sim";
    std::vector<std::string> linesOpened;
    bool directoryThere = false;
    std::string directoryText;
    std::string directoryPath = "/home/user/.config/vastrel/Vastrel.P";
    std::map<std::string, std::string> hostFiles;
    bool screen = true;
    std::string output;
    std::string errors;
    std::string exitMessage;
    std::vector<uint8_t> modemControl;
    bool breakOn = false;
    int breakCount = 0;

    std::string consoleOut;
    int characterSet = Platform::kLatin1;

    unsigned long freeMemory = kDefaultFreeMemory;
    std::vector<std::vector<uint8_t>> blocks;
    bool breakCheck = true;
    std::vector<std::jmp_buf*> exitPoints;
    int exitCode = 0;
};

// Drive C:'s directory; a plain array so that it outlives every destructor
// and can be removed at exit.
char TempDir[4096];

// At namespace scope, so that the look of every pass (S() several times)
// costs no guard and no call.
State TheState;
inline State& S() { return TheState; }

bool inPeer = false;

void emptyLook() {
    if (++S().emptyLooks < kSpinLimit) return;
    std::fprintf(stderr,
                 "Sim: %llu looks found nothing without an idle step between them; a loop that "
                 "waits must call the idle step\n",
                 static_cast<unsigned long long>(kSpinLimit));
    std::fflush(stderr);
    std::abort();
}

void callPeer() {
    // A peer that writes to the line (through the program's own code) must
    // not recurse into itself.
    if (!S().peer || inPeer) return;
    inPeer = true;
    auto peer = S().peer;  // the peer may replace itself
    peer();
    inPeer = false;
}

void deliverDueKeys() {
    State& s = S();
    while (!s.scheduled.empty() && s.scheduled.front().tick <= s.ticks) {
        s.keys.push_back(s.scheduled.front().key);
        s.scheduled.erase(s.scheduled.begin());
    }
}

void removeTempDir() {
    if (TempDir[0] == '\0') return;
    std::error_code ec;
    std::filesystem::remove_all(TempDir, ec);
    TempDir[0] = '\0';
}

struct AtExit {
    AtExit() { std::atexit(removeTempDir); }
} atExit;

void makeTempDir() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string templ = (base / "vastrel-sim-XXXXXX").string();
    if (templ.size() >= sizeof TempDir) {
        std::fprintf(stderr, "Sim::reset: temporary directory path too long\n");
        std::abort();
    }
    std::snprintf(TempDir, sizeof TempDir, "%s", templ.c_str());
    if (mkdtemp(TempDir) == nullptr) {
        std::fprintf(stderr, "Sim::reset: cannot make a temporary directory under %s\n",
                     base.c_str());
        std::abort();
    }
}

}  // namespace

// ---------------------------------------------------------------- Platform

namespace Platform {

int deviceControl(int handle, uint8_t* block, int size) {
    State& s = S();
    if (handle != kAuxHandle || block == nullptr || size < 3) return -1;
    switch (block[0]) {
        case kSetLineParameters:
            ++s.lineParameterRequests;
            if (s.lineGone && s.reopenable) s.lineGone = false;
            if (size > 9) s.speedCode = block[9];
            block[1] = s.lineAccepted && !s.lineGone ? 255 : 0;
            if (size >= 29) {
                uint32_t rate = block[21] | (block[22] << 8) | (block[23] << 16) |
                                (static_cast<uint32_t>(block[24]) << 24);
                if (rate > s.rateLimit) {
                    block[1] = 0;
                } else {
                    s.framing = {rate, block[25], block[26], block[27], block[28]};
                }
            }
            break;
        case kReadCharacter:
            if (!s.lineIn.empty()) {
                block[2] = s.lineIn.front();
                s.lineIn.pop_front();
                block[1] = 255;
            } else {
                block[1] = s.lineGone ? kLineGone : 0;
                emptyLook();
            }
            break;
        case kTransmitterStatus:
            if (s.transmitterBusy > 0) {
                --s.transmitterBusy;
                block[1] = 0;
                emptyLook();
            } else {
                block[1] = 1;
            }
            break;
        case kWriteCharacter:
            if (s.lineGone) break;  // a gone line drops what is sent
            s.lineOut.push_back(static_cast<char>(block[2]));
            callPeer();
            break;
        case kReadBlock: {
            int n = 0;
            while (n < size - 2 && !s.lineIn.empty()) {
                block[2 + n++] = s.lineIn.front();
                s.lineIn.pop_front();
            }
            block[1] = n > 0 ? 255 : (s.lineGone ? kLineGone : 0);
            if (n == 0) emptyLook();
            return 2 + n;
        }
        case kWriteBlock: {
            long n = size - 2;
            if (s.blockRoom >= 0 && n > s.blockRoom) n = s.blockRoom;
            if (s.blockRoom >= 0) s.blockRoom -= n;
            s.lineOut.append(reinterpret_cast<const char*>(block + 2), static_cast<size_t>(n));
            block[1] = n > 0 ? 255 : 0;
            // As the real driver: a write that takes nothing waits an idle step.
            if (n == 0 && size > 2) Platform::idle();
            callPeer();
            return 2 + static_cast<int>(n);
        }
        default:
            return -1;
    }
    return size;
}

int lineState(char* text, int size) {
    State& s = S();
    std::snprintf(text, static_cast<size_t>(size), "%s",
                  s.lineGone ? s.goneReason.c_str() : s.lineName.c_str());
    return s.lineGone ? 1 : 0;
}

// The simulated line stands for every line: opening another empties what
// waited on the old one, and a line the test refused stays gone.
void openLine(const char* name) {
    State& s = S();
    s.lineName = name;
    s.linesOpened.push_back(name);
    s.lineIn.clear();
    s.lineGone = false;
}

int readHostFile(const char* path, char* buffer, int size, char* why, int whySize) {
    State& s = S();
    auto found = s.hostFiles.find(path);
    if (found == s.hostFiles.end()) {
        std::snprintf(why, static_cast<size_t>(whySize), "%s: No such file or directory", path);
        return -1;
    }
    int n = static_cast<int>(found->second.size());
    if (n > size) n = size;
    std::memcpy(buffer, found->second.data(), static_cast<size_t>(n));
    return n;
}

bool hasScreen() { return S().screen; }
void writeOutput(const uint8_t* bytes, int count) {
    S().output.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
}
void writeError(const char* line) {
    S().errors += line;
    S().errors += "\n";
}
void setExitMessage(const char* line) { S().exitMessage = line; }

int readPhoneDirectory(char* buffer, int size, char* path, int pathSize) {
    State& s = S();
    std::snprintf(path, static_cast<size_t>(pathSize), "%s", s.directoryPath.c_str());
    if (!s.directoryThere) return -1;
    int n = static_cast<int>(s.directoryText.size());
    if (n > size) n = size;
    std::memcpy(buffer, s.directoryText.data(), static_cast<size_t>(n));
    return n;
}

void outPort(uint16_t port, uint8_t value) {
    if (port == kModemControlPort) S().modemControl.push_back(value);
}

void setBreak(bool on) {
    State& s = S();
    if (on && !s.breakOn) ++s.breakCount;
    s.breakOn = on;
}

void consolePut(uint8_t ch) {
    S().consoleOut.push_back(static_cast<char>(ch));
    ConsoleModel::put(ch);
}

void consoleWrite(const uint8_t* bytes, int count) {
    if (count <= 0) return;
    S().consoleOut.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    ConsoleModel::write(bytes, count);
}

void consoleScrolledOff(const ScrolledCell* cells, int count) {
    ConsoleModel::keepScrolled(cells, count);
}

void consoleCover(int rows) { ConsoleModel::setCovered(rows); }

void consoleCursor(int* row, int* col) {
    *row = ConsoleModel::cursorRow();
    *col = ConsoleModel::cursorCol();
}

int characterSet() { return S().characterSet; }

void consoleSize(int* rows, int* columns) {
    *rows = ConsoleModel::rows();
    *columns = ConsoleModel::columns();
}

int directConsoleInput() {
    State& s = S();
    if (s.lookHook) {
        auto hook = s.lookHook;  // the hook may replace itself
        hook();
    }
    deliverDueKeys();
    if (s.keys.empty()) {
        emptyLook();
        return -1;
    }
    int key = s.keys.front();
    s.keys.pop_front();
    s.lastFromKeypad = (key & 0x100) != 0;
    return key & 0xFF;
}

bool keyFromKeypad() { return S().lastFromKeypad; }

bool mouseEvent(MouseEvent* event) {
    if (S().mice.empty()) return false;
    *event = S().mice.front();
    S().mice.pop_front();
    return true;
}

InterruptHandler getVector(uint8_t vector) {
    InterruptHandler h = S().vectors[vector];
    return h != nullptr ? h : endOfInterrupt;
}

void setVector(uint8_t vector, InterruptHandler handler) { S().vectors[vector] = handler; }

void idle(int32_t ticks) {
    State& s = S();
    s.emptyLooks = 0;
    s.idleLimit = ticks;
    ++s.ticks;
    if (s.ticks > s.tickLimit) {
        std::fprintf(stderr,
                     "Sim: more than %llu ticks of virtual time passed; the program is looping "
                     "without end (Sim::setTickLimit raises the limit)\n",
                     static_cast<unsigned long long>(s.tickLimit));
        std::fflush(stderr);
        std::abort();
    }
    getVector(kTickVector)();
    deliverDueKeys();
    if (s.tickHook) {
        auto hook = s.tickHook;  // the hook may replace itself
        hook();
    }
    callPeer();
}

bool getBreakCheck() { return S().breakCheck; }
bool lineReliable() { return S().lineReliable; }
const char* terminalName() { return S().terminalName; }
void setBreakCheck(bool on) { S().breakCheck = on; }

unsigned long freeMemory() { return S().freeMemory; }

uint8_t* allocate(unsigned long size) {
    State& s = S();
    if (size > s.freeMemory) return nullptr;
    s.freeMemory -= size;
    s.blocks.emplace_back(size == 0 ? 1 : size, 0);
    return s.blocks.back().data();
}

void exitProgram(int code) {
    ExitHooks::run();
    State& s = S();
    if (!s.exitPoints.empty()) {
        s.exitCode = code;
        std::longjmp(*s.exitPoints.back(), 1);
    }
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace Platform

// ---------------------------------------------------------------- Sim

namespace Sim {

void reset() {
    State& s = S();
    DosInternal::closeAll();
    removeTempDir();
    s = State();
    inPeer = false;
    ConsoleModel::setUtf8(false);
    ConsoleModel::resize(ConsoleModel::kRows, ConsoleModel::kColumns);
    ConsoleModel::reset();
    Drives::clear();
    ExitHooks::clear();
    makeTempDir();
    Drives::set('C', TempDir);
}

void setConsoleSize(int rows, int columns) { ConsoleModel::resize(rows, columns); }

void setCharacterSet(int set) {
    S().characterSet = set;
    ConsoleModel::setUtf8(set == Platform::kUtf8);
}

uint64_t ticks() { return S().ticks; }
int32_t lastIdleLimit() { return S().idleLimit; }

void advance(uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) Platform::idle();
}

void setTickLimit(uint64_t limit) { S().tickLimit = limit; }
void setTickHook(std::function<void()> hook) { S().tickHook = std::move(hook); }
void setLookHook(std::function<void()> hook) { S().lookHook = std::move(hook); }

void pushKey(int key) { S().keys.push_back(key & 0xFF); }

void pushKeys(const std::string& keys) {
    for (unsigned char ch : keys) pushKey(ch);
}

void pushKeypad(int key) { S().keys.push_back((key & 0xFF) | 0x100); }

void pushExtended(int scanCode) {
    pushKey(0);
    pushKey(scanCode);
}

void pushMouse(int button, int col, int row, bool release) {
    S().mice.push_back(Platform::MouseEvent{button, col, row, release});
    pushExtended(Keys::kScanMouse);
}

void pushKeyAt(uint64_t tick, int key) {
    State& s = S();
    ScheduledKey k{tick, s.keyOrder++, key & 0xFF};
    auto at = s.scheduled.begin();
    while (at != s.scheduled.end() && at->tick <= tick) ++at;
    s.scheduled.insert(at, k);
}

bool keysPending() { return !S().keys.empty() || !S().scheduled.empty(); }

void lineSend(const std::string& bytes) {
    for (unsigned char ch : bytes) S().lineIn.push_back(ch);
}

void lineSend(uint8_t byte) { S().lineIn.push_back(byte); }

const std::string& lineWritten() { return S().lineOut; }

std::string lineTake() {
    std::string out;
    out.swap(S().lineOut);
    return out;
}

void setPeer(std::function<void()> peer) { S().peer = std::move(peer); }
void setLineAccepted(bool accepted) { S().lineAccepted = accepted; }
void setLineReliable(bool reliable) { S().lineReliable = reliable; }
void setTerminalName(const char* name) { S().terminalName = name; }
void setTransmitterBusy(int n) { S().transmitterBusy = n; }
void setBlockRoom(long bytes) { S().blockRoom = bytes; }
int speedCode() { return S().speedCode; }
LineFraming lineFraming() { return S().framing; }
void setLineGone(const std::string& reason, bool reopenable) {
    S().lineGone = true;
    S().goneReason = reason;
    S().reopenable = reopenable;
}
void setLineBack() { S().lineGone = false; }
const std::vector<std::string>& linesOpened() { return S().linesOpened; }
void setHostFile(const std::string& path, const std::string& text) { S().hostFiles[path] = text; }
void setScreen(bool screen) { S().screen = screen; }
const std::string& output() { return S().output; }
const std::string& errors() { return S().errors; }
const std::string& exitMessage() { return S().exitMessage; }
void setPhoneDirectory(const std::string& text, const std::string& path) {
    S().directoryThere = true;
    S().directoryText = text;
    if (!path.empty()) S().directoryPath = path;
}
bool lineGone() { return S().lineGone; }
void setRateLimit(uint32_t highest) { S().rateLimit = highest; }
int lineParameterRequests() { return S().lineParameterRequests; }
const std::vector<uint8_t>& modemControlWrites() { return S().modemControl; }
bool breakOn() { return S().breakOn; }
int breakCount() { return S().breakCount; }

const std::string& consoleWritten() { return S().consoleOut; }
void consoleClear() { S().consoleOut.clear(); }

std::string screenRow(int row) {
    char text[ConsoleModel::kMaxColumns + 1];
    return ConsoleModel::rowText(row, text);
}

std::string screenText() {
    std::string all;
    for (int r = 0; r < ConsoleModel::rows(); ++r) {
        if (r > 0) all += '\n';
        all += screenRow(r);
    }
    return all;
}

void setFreeMemory(unsigned long bytes) { S().freeMemory = bytes; }
bool breakCheck() { return S().breakCheck; }

int runUntilExit(const std::function<void()>& fn) {
    std::jmp_buf point;
    const bool peerWasRunning = inPeer;
    S().exitPoints.push_back(&point);
    auto leave = [&point] {
        auto& points = S().exitPoints;
        if (!points.empty() && points.back() == &point) points.pop_back();
    };
    if (setjmp(point) != 0) {
        // An exit from inside the peer skipped the end of its call.
        inPeer = peerWasRunning;
        leave();
        return S().exitCode;
    }
    fn();
    leave();
    return -1000;
}

std::string driveDirectory(char letter) {
    const char* dir = Drives::get(letter);
    return dir != nullptr ? dir : "";
}

void mapDrive(char letter, const std::string& directory) {
    // An empty directory unmaps the letter.
    if (directory.empty())
        Drives::unset(letter);
    else
        Drives::set(letter, directory.c_str());
}

void setDiskRoom(long bytes) { DosInternal::setRoom(bytes); }

}  // namespace Sim
