// The platform services on Linux: the line driver, the console and its
// renderer, the keyboard, the tick vector, the idle step, memory and exit.
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "platform/common/exit_hooks.h"
#include "platform/console_model.h"
#include "platform/real/host_terminal.h"
#include "platform/real/line_driver.h"
#include "platform/real/platform_real.h"
#include "platform/real/tick_source.h"

namespace {

// The program asks for at most 64 KiB; the real machine has plenty.
constexpr unsigned long kMemorySize = 655360;
uint8_t memoryBlock[kMemorySize];
bool memoryTaken = false;

// Without the tick clock (tests of single services) the idle step still
// wakes at the tick rate.
constexpr int kIdleFallbackMs = 17;
// The longest sleep, whatever the program waits for: what the platform
// does of its own at a slower pace (a serial port looked for again) and any
// time a loop did not tell is at most this late.
constexpr long kLongestSleepMs = 1000;

constexpr unsigned kRequestsPerLook = 32;

char exitMessage[512] = "";

}  // namespace

namespace RealPlatform {

void openStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor is the one that is missing.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void start(bool screen) {
    if (screen) HostTerminal::start();
    else HostTerminal::startWithoutScreen();
    LineDriver::configure(getenv("VASTREL_LINE"));
    TickSource::start();
}

}  // namespace RealPlatform

namespace Platform {

int deviceControl(int handle, uint8_t* block, int size) {
    if (handle != kAuxHandle || block == nullptr) return -1;
    // The program makes a request for every byte; signals and the screen are
    // looked at every few requests, which is still far within a tick.  A
    // block read stands for many bytes: the look comes with each.
    static unsigned requests = 0;
    const bool blockRead = size > 0 && block[0] == kReadBlock;
    if (++requests % kRequestsPerLook == 0 || blockRead) {
        TickSource::deliver();
        HostTerminal::checkSignals();
        // During a long burst the program never idles: the screen is drawn from here,
        // and the keyboard is asked with each block, so that a key typed into a
        // flood (a Ctrl-C) is read at once.
        HostTerminal::drawIfDue();
        if (blockRead) HostTerminal::pumpKeys();
    }
    return LineDriver::request(block, size);
}

int characterSet() { return HostTerminal::characterSet(); }

void consoleSize(int* rows, int* columns) {
    *rows = ConsoleModel::rows();
    *columns = ConsoleModel::columns();
}

int lineState(char* text, int size) { return LineDriver::state(text, size); }

void outPort(uint16_t port, uint8_t value) {
    if (port == kModemControlPort) LineDriver::modemControl(value);
}

void setBreak(bool on) { LineDriver::setBreak(on); }

void consolePut(uint8_t ch) { ConsoleModel::put(ch); }

void consoleWrite(const uint8_t* bytes, int count) { ConsoleModel::write(bytes, count); }

void consoleScrolledOff(const ScrolledCell* cells, int count) {
    ConsoleModel::keepScrolled(cells, count);
}

void consoleCover(int rows) { ConsoleModel::setCovered(rows); }

void consoleCursor(int* row, int* col) {
    *row = ConsoleModel::cursorRow();
    *col = ConsoleModel::cursorCol();
}

bool keyFromKeypad() { return HostTerminal::keyFromKeypad(); }

bool mouseEvent(MouseEvent* event) {
    return HostTerminal::mouseEvent(&event->button, &event->col, &event->row, &event->release);
}

int directConsoleInput() {
    HostTerminal::checkSignals();
    return HostTerminal::readKey();
}

InterruptHandler getVector(uint8_t vector) {
    return vector == kTickVector ? TickSource::handler() : nullptr;
}

void setVector(uint8_t vector, InterruptHandler handler) {
    if (vector == kTickVector) TickSource::setHandler(handler);
}

// How long the idle step may sleep: until the tick its caller waits for is
// due, or sooner when the host terminal or the line has something of its own
// to do then; never longer than kLongestSleepMs.
static int sleepMs(int32_t ticks) {
    if (!TickSource::running()) return kIdleFallbackMs;
    long ms = kLongestSleepMs;
    if (ticks < kNoTickLimit) {
        const int64_t untilTick = TickSource::msUntil(TickSource::ticks() + (ticks < 1 ? 1 : ticks));
        if (untilTick < ms) ms = static_cast<long>(untilTick);
    }
    for (long own : {HostTerminal::msUntilDue(), LineDriver::msUntilDue()}) {
        if (own >= 0 && own < ms) ms = own;
    }
    return static_cast<int>(ms);
}

// Draw when due, write out the line, then sleep in poll until the line or
// the keyboard has something or the time the caller waits for has come; what
// changed is drawn before the sleep.  The ticks due are delivered on the way
// in and out.  A program that moved bytes since its last idle step is busy,
// not waiting: that step does not sleep, so a transfer does not lose a tick
// at every keyboard look between two packets.  A loop that moves nothing
// always sleeps.
void idle(int32_t ticks) {
    static unsigned long lastTraffic = 0;
    TickSource::deliver();
    HostTerminal::checkSignals();
    HostTerminal::drawIfDue();
    LineDriver::flush();
    unsigned long traffic = LineDriver::traffic();
    bool busy = traffic != lastTraffic;
    lastTraffic = traffic;
    bool arrived = LineDriver::pump();
    arrived = HostTerminal::pumpKeys() || arrived;
    if (arrived || busy) return;
    HostTerminal::drawIfQuiet();
    pollfd fds[4];
    int n = 0;
    short events = 0;
    int fd = LineDriver::pollFor(&events);
    if (fd >= 0 && events != 0) fds[n++] = pollfd{fd, events, 0};
    fd = HostTerminal::pollFor(&events);
    if (fd >= 0) fds[n++] = pollfd{fd, events, 0};
    fd = HostTerminal::pollOutput(&events);
    if (fd >= 0) fds[n++] = pollfd{fd, events, 0};
    poll(fds, static_cast<nfds_t>(n), sleepMs(ticks));
    TickSource::deliver();
    HostTerminal::pumpKeys();
}

bool hasScreen() { return HostTerminal::started(); }

void writeOutput(const uint8_t* bytes, int count) {
    while (count > 0) {
        ssize_t n = write(1, bytes, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<int>(n);
    }
}

void writeError(const char* line) {
    fflush(stdout);
    fprintf(stderr, "%s\n", line);
    fflush(stderr);
}

void setExitMessage(const char* line) { snprintf(exitMessage, sizeof exitMessage, "%s", line); }

bool getBreakCheck() { return HostTerminal::signalKeys(); }

const char* terminalName() { return LineDriver::terminalName(); }

bool lineReliable() {
    const LineDriver::Kind kind = LineDriver::kind();
    return LineDriver::pseudoTerminal() || kind == LineDriver::kTcp || kind == LineDriver::kTelnet;
}

void setBreakCheck(bool on) { HostTerminal::setSignalKeys(on); }

unsigned long freeMemory() { return memoryTaken ? 0 : kMemorySize; }

uint8_t* allocate(unsigned long size) {
    if (memoryTaken || size > kMemorySize) return nullptr;
    memoryTaken = true;
    return memoryBlock;
}

// Standard error is the terminal the screen is on: a reason shown on the
// screen is not written twice.
static bool sameTerminal() {
    struct stat out {}, err {};
    return isatty(1) && isatty(2) && fstat(1, &out) == 0 && fstat(2, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

void exitProgram(int code) {
    // The program's own last work first, while the line and the terminal
    // are still there.
    ExitHooks::run();
    const bool hadScreen = HostTerminal::started();
    TickSource::stop();
    HostTerminal::giveBack();
    // After a quit the cursor waits above an emptied last row: the command
    // interpreter the program returned to began with CR LF before its prompt.
    // A shell prints its prompt where the cursor is, so the line end is ours.
    if (code == 0 && hadScreen) fputs("\r\n", stdout);
    LineDriver::shutdown();
    fflush(stdout);
    const char* error = LineDriver::errorText();
    if (error[0] != '\0' && !sameTerminal()) {
        // The cursor is where the program left it, often on a drawn row:
        // clear the rest of that row so the reason reads cleanly.
        fprintf(stderr, "%s%s\n", isatty(2) ? "\x1b[K" : "", error);
    }
    if (exitMessage[0] != '\0') fprintf(stderr, "%s%s\n", isatty(2) ? "\x1b[K" : "", exitMessage);
    fflush(stderr);
    _exit(code);
}

}  // namespace Platform
