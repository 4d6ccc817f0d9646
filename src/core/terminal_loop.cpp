// The terminal loop: typed keys to the line, received bytes to the screen,
// the command key to the command prompt.
#include "core/terminal_loop.h"

#include <initializer_list>

#include "capture/capture.h"
#include "commands/command_prompt.h"
#include "commands/line_commands.h"
#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "screen/screen.h"
#include "screen/terminal.h"
#include "kermit/kermit_start.h"
#include "zmodem/zmodem.h"

namespace {

constexpr int32_t kBannerStartAge = -30000;
constexpr int32_t kPromptAge = 8000;
constexpr int kBurst = 5;
// The rows a command's report covers: the message frame, or the window of a
// command that repaints the screen itself (a transfer, an ASCII report).
constexpr int kMessageReportRows = 3;
constexpr int kWindowReportRows = 5;
}  // namespace

int32_t TicksToSleep() {
    int32_t ticks = MessageLine::ticksLeft();
    for (int32_t other : {CaptureTicksLeft(), WatchLineTicksLeft()}) {
        if (other < ticks) ticks = other;
    }
    return ticks;
}

void ReportDropped() {
    static unsigned long reported = 0;
    if (CommPort::dropped == reported) return;
    reported = CommPort::dropped;
    if (reported == 0) return;  // the count starts again when the port opens
    MessageLine::show("Line not taking characters: %lu not sent", reported);
}

// The bytes go to the display path in runs, as they lie in the ring.  A
// run ends at a byte that starts a ZMODEM or KERMIT receive; while capturing, a run is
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
        bool kermitStart = false;
        const int kermitRun = KermitStart::watchRun(bytes, run, &kermitStart);
        run = ZmodemStart::watchRun(bytes, kermitRun, &start);
        // A ZMODEM start earlier in the run takes the bytes after it.
        if (kermitStart && run < kermitRun) {
            kermitStart = false;
            KermitStart::reset();
        }
        const bool before = MessageLine::shown;
        Terminal::showRun(bytes, run);
        ReceiveRing::skip(run);
        shown += run;
        if (start != 0) {
            Terminal::programOwnsHost(true);
            ZmodemStart::run(start);
            Terminal::programOwnsHost(false);
            break;
        }
        if (kermitStart) {
            KermitStart::run();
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
        Terminal::programOwnsHost(true);
        CommandPrompt();
        Terminal::programOwnsHost(false);
        MessageLine::age.store(0);
        // What a command leaves in the frame is its result: it must be seen.
        if (MessageLine::shown)
            MessageLine::hold(RepaintRow == 0 ? kWindowReportRows : kMessageReportRows);
    }
    ReportDropped();
    if (ReceiveBurst() > 0) moved = true;
    WatchLine();
    if (!moved) IdleStep(TicksToSleep());
}

void TerminalLoop() {
    TerminalLoopSetUp();
    for (;;) TerminalPass();
}
