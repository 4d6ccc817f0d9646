// The terminal loop: typed keys to the line, received bytes to the screen,
// the command key to the command prompt.
#include "core/terminal_loop.h"

#include "capture/capture.h"
#include "commands/command_prompt.h"
#include "commands/line_commands.h"
#include "core/key_sequences.h"
#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "platform/keys.h"
#include "screen/screen.h"
#include "screen/terminal.h"
#include "zmodem/zmodem.h"

Ticker keyPollTimer{0};

namespace {

constexpr int32_t kKeyPollInterval = 50;
constexpr int32_t kCharacterAge = 500;
constexpr int32_t kBannerStartAge = -30000;
constexpr int32_t kPromptAge = 8000;
constexpr int kBurst = 5;
// The rows a command's report covers: the message frame, or the window of a
// command that repaints the screen itself (a transfer, an ASCII report).
constexpr int kMessageReportRows = 3;
constexpr int kWindowReportRows = 5;
constexpr uint16_t kTypeVt102 = 2;
constexpr uint16_t kTypeMonitor = 3;

// The VT102 type and the fuller screen types after Monitor send a VT
// keyboard's sequences; None, Filter and Monitor the PC's codes.
bool sendsVtKeys() {
    return Settings.terminalType == kTypeVt102 || Settings.terminalType > kTypeMonitor;
}

void ageMessage() {
    if (MessageLine::shown) MessageLine::age.fetch_add(kCharacterAge);
}

}  // namespace

uint8_t ApplyParity(uint8_t ch, uint16_t parity) {
    auto low7 = static_cast<uint8_t>(ch & 0x7F);
    bool oddOnes = (__builtin_popcount(low7) & 1) != 0;
    switch (parity & 7) {
    case 1:
        return oddOnes ? low7 : static_cast<uint8_t>(low7 | 0x80);
    case 2:
        return oddOnes ? static_cast<uint8_t>(low7 | 0x80) : low7;
    case 3:
        return low7;
    case 4:
        return static_cast<uint8_t>(ch | 0x80);
    default:
        return ch;
    }
}

// The keyboard is looked at when 50 ms have passed since the last look, so
// that a fast line cannot starve it, and at once when nothing waits to be
// shown, so that a key on a quiet line goes out without delay.
bool keyboardDue() {
    return keyPollTimer.load() > kKeyPollInterval || ReceiveRing::ready() == 0;
}

int ReadTypedKey() {
    if (!keyboardDue()) return 0;
    keyPollTimer.store(0);
    return PollInput();
}

int TypeWaitingKeys(bool* moved) {
    if (!keyboardDue()) return 0;
    keyPollTimer.store(0);
    ReceiveRing::fill();
    // While the line drains, keys wait at the keyboard and go out in order;
    // a line that has taken nothing for a while no longer holds them, so the
    // command key still works (what cannot be sent is dropped and reported).
    while (CommPort::room() != 0 || CommPort::stalled()) {
        int ch = Console::readKey();
        if (ch == 0) break;
        *moved = true;
        if (ch == Settings.commandKey) return ch;
        if (Console::lastKeyExtended)
            SendExtendedKey(Console::lastScanCode);
        else if (Console::lastKeyKeypad)
            SendKeypadKey(static_cast<uint8_t>(ch));
        else
            SendTyped(static_cast<uint8_t>(ch));
    }
    return 0;
}

void ReportDropped() {
    static unsigned long reported = 0;
    if (CommPort::dropped == reported) return;
    reported = CommPort::dropped;
    if (reported == 0) return;  // the count starts again when the port opens
    MessageLine::show("Line not taking characters: %lu not sent", reported);
}

void SendExtendedKey(uint8_t scan) {
    uint8_t bytes[kKeySequenceMax];
    int n = 0;
    if (sendsVtKeys() || scan == Keys::kScanEscapePrefix)
        n = KeySequence(scan, Terminal::cursorKeysApplication, bytes);
    if (n == 0) {
        // The other terminal types, and keys a VT102 has not: the PC's code.
        SendTyped(static_cast<uint8_t>(scan | 0x80));
        return;
    }
    for (int i = 0; i < n; ++i) SendTyped(bytes[i]);
}

void SendKeypadKey(uint8_t ch) {
    uint8_t bytes[kKeySequenceMax];
    int n = 0;
    if (sendsVtKeys() && Terminal::keypadApplication) n = KeypadSequence(ch, bytes);
    if (n == 0) {
        SendTyped(ch);  // numeric mode: the key's character
        return;
    }
    for (int i = 0; i < n; ++i) SendTyped(bytes[i]);
}

void SendTyped(uint8_t ch) {
    MessageLine::release();
    ageMessage();
    if (Settings.halfDuplex != 0) Terminal::show(ch);
    CommPort::send(ApplyParity(ch, Settings.parity));
    if (ch == '\r' && Settings.linefeeds != 0) SendTyped('\n');
}

// The bytes go to the display path in runs, as they lie in the ring.  A
// run ends at a byte that starts a ZMODEM receive; while capturing, a run is
// one byte, since capture may put up a report (a full disk) that must end
// the burst, so that it is drawn before more text can scroll it away.
int ReceiveBurst() {
    int shown = 0;
    while (shown < kBurst) {
        const uint8_t* bytes = nullptr;
        int run = ReceiveRing::peek(&bytes);
        if (run == 0) break;
        if (run > kBurst - shown) run = kBurst - shown;
        if (Capturing) run = 1;
        char start = 0;
        run = ZmodemStart::watchRun(bytes, run, &start);
        const bool before = MessageLine::shown;
        Terminal::showRun(bytes, run);
        ReceiveRing::skip(run);
        shown += run;
        if (start != 0) {
            ZmodemStart::run(start);
            break;
        }
        if (!before && MessageLine::shown) break;
        if (MessageLine::shown) MessageLine::age.fetch_add(kCharacterAge * run);
    }
    return shown;
}

void TerminalLoopSetUp() {
    TickClock::addTicker(&MessageLine::age);
    TickClock::addTicker(&keyPollTimer);
    TickClock::addTicker(&CommPort::quietTime);
    MessageLine::age.store(kBannerStartAge);
    MessageLine::shown = true;
    keyPollTimer.store(0);
    CommPort::quietTime.store(0);
    Screen::moveTo(Settings.statusRow, 0);
}

void TerminalPass() {
    MessageLine::expire();
    bool before = MessageLine::shown;
    CaptureCheck();
    // A report that capture put up (a full disk) gets a pass of its own, so
    // that received text does not scroll it away in the same pass.
    if (!before && MessageLine::shown) return;
    bool moved = false;
    if (TypeWaitingKeys(&moved) != 0) {
        MessageLine::age.store(kPromptAge);
        MessageLine::release();
        MessageLine::expire();
        CommandPrompt();
        MessageLine::age.store(0);
        // What a command leaves in the frame is its result: it must be seen.
        if (MessageLine::shown)
            MessageLine::hold(RepaintRow == 0 ? kWindowReportRows : kMessageReportRows);
    }
    ReportDropped();
    if (ReceiveBurst() > 0) moved = true;
    WatchLine();
    if (!moved) IdleStep();
}

void TerminalLoop() {
    TerminalLoopSetUp();
    for (;;) TerminalPass();
}
