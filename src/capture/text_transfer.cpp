// ASCII text send and receive: a file typed out to the remote, paced by its
// echo, and everything that arrives stored into a file.
#include "capture/text_transfer.h"

#include "capture/capture.h"
#include "core/settings.h"
#include "files/file_names.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "screen/terminal.h"
#include "ui/prompts.h"
#include "ui/repaint_row.h"
#include "ui/typing.h"
#include "ui/transfer_window.h"

namespace {

constexpr uint8_t kTab = 9;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kCrHigh = 141;
constexpr uint8_t kXon = 17;
constexpr uint8_t kXoff = 19;
constexpr uint8_t kSub = 26;
constexpr uint8_t kBel = 7;

// Echo waits, in units of 10 ms.
constexpr int kCrWaitStart = 20, kCrWaitMin = 2, kCrWaitMax = 25;
constexpr int kCharWaitStart = 10, kCharWaitMin = 1, kCharMaxStart = 10;

constexpr unsigned kBlockSize = 512;
constexpr int kBurst = 5;

const char* const kSendEnd[] = {"   Complete", "   Aborted"};
const char* const kReceiveEnd[] = {"   Stopped saving text", "   Disk full, text lost"};

// Every byte of the text transfers goes out with parity and without the
// modem's prefix commands.
void sendText(uint8_t ch) { CommPort::sendRaw(ApplyParity(ch, Settings.parity)); }

int clamp(int value, int low, int high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

bool isXoff(int ch) { return (ch & 0x7f) == kXoff; }

// The frame over rows 0 to 3 that holds a transfer's question or report.
void drawReportFrame() { Screen::drawFrame(0, 0, 3, Settings.columns - 1); }

// Rows 1 and 2 cleared, the file named on row 2, and the question asked.
int askStop(const char* name, const char* question) {
    Screen::moveTo(1, 0);
    Screen::eraseToEnd();
    Screen::moveTo(2, 0);
    Console::printf("   File: %s", name);
    Screen::eraseToEnd();
    drawReportFrame();
    int stop = AskYesNo(question);
    ScreenBuffer::repaint(0, 3);
    ScreenBuffer::placeCursor();
    return stop;
}

struct SendState {
    int colCount;
    int crWait;
    int charWait;
    int charMax;
    int stop;
};

// Milliseconds since a reading of the uptime clock, which wraps.
uint32_t Since(int32_t then) {
    return static_cast<uint32_t>(TickClock::uptime.load()) - static_cast<uint32_t>(then);
}

// The keyboard is looked at this often while an echo goes on.
constexpr uint32_t kEchoAtMost = 100;

// True when a key waits (it stays for the send loop, which looks at the
// keyboard between characters): a remote that streams without a pause
// must not hold the command key back.
bool KeyWaits(int32_t& lookedAt) {
    if (Since(lookedAt) < kEchoAtMost) return false;
    lookedAt = TickClock::uptime.load();
    const int key = Console::readKey();
    if (key == 0) return false;
    Console::unreadKey(key);
    return true;
}

// A tab may come back as several blanks: take all of them.
void echoTab(SendState& s) {
    int32_t lookedAt = TickClock::uptime.load();
    int e;
    while (!KeyWaits(lookedAt) && (e = WaitEcho(s.charWait)) != -1) ShowReceived(static_cast<uint8_t>(e));
}

// After a line end the remote may send a whole line of its own; each echo in
// time shortens the next wait, the final silence lengthens it.
void echoLineEnd(SendState& s) {
    s.colCount = 0;
    int32_t lookedAt = TickClock::uptime.load();
    int e;
    do {
        e = WaitEcho(s.crWait);
        if (e != -1) {
            if (isXoff(e)) e = WaitAfterXoff();
            ShowReceived(static_cast<uint8_t>(e));
            --s.crWait;
        } else {
            ++s.crWait;
            ++s.charWait;
        }
        s.crWait = clamp(s.crWait, kCrWaitMin, kCrWaitMax);
    } while (e != -1 && !KeyWaits(lookedAt));
}

void echoChar(SendState& s) {
    int e = WaitEcho(s.charWait);
    if (e != -1) {
        if (isXoff(e)) e = WaitAfterXoff();
        ShowReceived(static_cast<uint8_t>(e));
        --s.charWait;
    } else {
        ++s.charWait;
        e = WaitEcho(s.charWait);
        if (e != -1) ShowReceived(static_cast<uint8_t>(e));
    }
    s.charWait = clamp(s.charWait, kCharWaitMin, s.charMax);
}

void sendOne(SendState& s, uint8_t c) {
    bool lineEnd = c == kCr || c == kCrHigh;
    if (lineEnd && s.colCount == 0) sendText(' ');
    if (c == kLf && !Settings.linefeeds) return;
    sendText(c);
    if (c >= 32 || c == kTab) ++s.colCount;
    if (Settings.halfDuplex) {
        ShowReceived(c);
    } else if (c == kTab) {
        echoTab(s);
    } else if (lineEnd) {
        echoLineEnd(s);
    } else {
        echoChar(s);
    }
}

void drainReceived() {
    while (ReceiveRing::ready()) ShowReceived(static_cast<uint8_t>(ReceiveRing::take()));
}

// The line was drained just before, so only the keyboard is looked at.
void sendKeyboard(SendState& s, const char* name) {
    int key = Console::readKey();
    if (key == 0) return;
    if (key == Settings.commandKey) {
        s.stop = askStop(name, "Stop sending text?");
    } else if (key >= '1' && key <= '9') {
        s.charMax = key - '0';
    } else if (key == '0') {
        s.charMax = 10;
    }
}

// The name of a transfer's file; 0 when the user gave none.
int askFileName(const char* prompt, char* name) {
    if (AskLine(prompt, AnswerLine) == 0) return 0;
    MessageLine::shown = true;
    RepaintRow = 0;
    TakeUpperName(name, AnswerLine);
    return 1;
}

// Stores a block; true when the disk took all of it.
bool writeBlock(int file, const uint8_t* block, unsigned n) {
    return Dos::write(file, block, n) == static_cast<int>(n);
}

// The receive's file and the block that waits for it; kept here so that
// every way out of the program can still write the block.
struct TextReceive {
    int file = -1;
    unsigned n = 0;
    uint8_t block[kBlockSize];
};
TextReceive receiving;

void saveReceiveAtExit() {
    if (receiving.file < 0) return;
    if (receiving.n > 0) writeBlock(receiving.file, receiving.block, receiving.n);
    Dos::close(receiving.file);
    receiving.file = -1;
    receiving.n = 0;
}

}  // namespace

int WaitEcho(int n) {
    if (ReceiveRing::ready()) return ReceiveRing::take();
    CommPort::quietTime = 0;
    const int32_t limit = static_cast<int32_t>(n) * 10;
    for (;;) {
        if (ReceiveRing::ready()) return ReceiveRing::take();
        const int32_t quiet = CommPort::quietTime.load();
        if (quiet >= limit) return -1;
        IdleStep(TicksUntil(quiet, limit));
    }
}

int WaitAfterXoff() {
    // A remote that repeats XOFF without a pause still lets the command
    // key through: the keyboard is looked at every 100 ms at least.
    int32_t lookedAt = TickClock::uptime.load();
    for (;;) {
        if (ReceiveRing::ready() && Since(lookedAt) < kEchoAtMost) {
            int ch = ReceiveRing::take();
            if (!isXoff(ch)) return ch;
            continue;
        }
        lookedAt = TickClock::uptime.load();
        int key = Console::readKey();
        if (key == Settings.commandKey) return Settings.commandKey;
        if (key == 0 && !ReceiveRing::ready()) IdleStep(kNoTickLimit);
    }
}

void (*ShowReceivedHook)(uint8_t ch) = nullptr;

void ShowReceived(uint8_t ch) {
    CaptureCheck();
    Terminal::show(ch);
    if (ShowReceivedHook != nullptr) ShowReceivedHook(ch);
}

int ReadTextByte(int file) {
    uint8_t byte;
    // A NUL is no text: it is passed over, so that only the file's end and
    // SUB end the text and "Complete" means the whole file went out.
    do {
        if (Dos::read(file, &byte, 1) != 1) return 0;
        if (Settings.parity != 0) byte &= 0x7f;
    } while (byte == 0);
    if (byte == kSub) return 0;
    return byte;
}

void SendTextFile() {
    char name[kAnswerLength + 1];
    if (!askFileName("Text file to send: ", name)) return;
    int file = Dos::open(name, Dos::kRead);
    if (file < 0) {
        const char* why = RefusalText(name);
        if (why != nullptr) MessageLine::show("Can't find %s: %s", name, why);
        else MessageLine::show("Can't find %s", name);
        return;
    }
    ScreenBuffer::repaint(0, Settings.statusRow);
    ScreenBuffer::placeCursor();

    SendState s{0, kCrWaitStart, kCharWaitStart, kCharMaxStart, 0};
    bool afterCr = false;
    for (;;) {
        int c = ReadTextByte(file);
        // A line that has gone ends the send at once, as an aborted one.
        if (CommPort::lineGone()) s.stop = true;
        if (c == 0 || s.stop) break;
        // A Linux text file ends its lines with LF alone: that LF is the
        // line end, so it goes out as the CR a DOS file has before its LF.
        if (c == kLf && !afterCr) sendOne(s, kCr);
        afterCr = c == kCr || c == kCrHigh;
        sendOne(s, static_cast<uint8_t>(c));
        drainReceived();
        sendKeyboard(s, name);
    }
    Dos::close(file);

    Screen::moveTo(1, 0);
    Console::print(kSendEnd[s.stop ? 1 : 0]);
    Screen::eraseToEnd();
    Screen::moveTo(2, 0);
    Console::printf("   Text File: %s", name);
    Screen::eraseToEnd();
    drawReportFrame();
    Console::put(kBel);
}

void ReceiveTextFile() {
    char name[kAnswerLength + 1];
    if (!askFileName("File to save text in: ", name)) return;
    char kept[kKeptNameSize];
    TextReceive& r = receiving;
    r.file = CreateKeepingBackup(name, kept);
    if (r.file < 0) {
        const char* why = RefusalText(name);
        if (why != nullptr) MessageLine::show("Can't create file %s: %s", name, why);
        else MessageLine::show("Can't create file %s", name);
        return;
    }
    r.n = 0;
    Platform::addExitHook(saveReceiveAtExit);
    ScreenBuffer::repaint(0, Settings.statusRow);
    if (kept[0] != '\0') MessageLine::show("Old %s kept as %s", name, kept);
    ScreenBuffer::placeCursor();

    bool diskFull = false;
    bool stop = false;
    // A line that has gone ends the receive with what came before it.
    while (!diskFull && !stop && !CommPort::lineGone()) {
        MessageLine::expire();
        bool moved = false;
        if (TypeWaitingKeys(&moved) != 0) stop = askStop(name, "Stop saving text?");
        for (int i = 0; i < kBurst && ReceiveRing::ready(); ++i) {
            moved = true;
            uint8_t ch = static_cast<uint8_t>(ReceiveRing::take());
            ShowReceived(ch);
            r.block[r.n++] = ch;
            if (r.n == kBlockSize) {
                // The remote pauses while the block goes to disk.
                sendText(kXoff);
                if (!writeBlock(r.file, r.block, r.n)) diskFull = true;
                r.n = 0;
                sendText(kXon);
            }
        }
        if (!moved) IdleStep(MessageLine::ticksLeft());
    }
    if (r.n > 0 && !writeBlock(r.file, r.block, r.n)) diskFull = true;
    Dos::close(r.file);
    r.file = -1;
    r.n = 0;
    Platform::removeExitHook(saveReceiveAtExit);

    // The loop's message timeout has taken the shown flag away; the report
    // is a message too and must age out like one.
    MessageLine::shown = true;
    Screen::moveTo(2, 0);
    Console::printf("   File: %s", name);
    if (kept[0] != '\0') Console::printf(", %s %s", TransferWindow::KeptWords(kept), kept);
    Screen::eraseToEnd();
    Screen::moveTo(1, 0);
    Console::print(kReceiveEnd[diskFull ? 1 : 0]);
    Screen::eraseToEnd();
    drawReportFrame();
}
