// The line's framing and flow control, its state, and its going and coming.
#include "commands/line_commands.h"

#include <cstdint>

#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "machine/tick_clock.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "ui/line_gone.h"
#include "ui/prompts.h"

namespace {

constexpr uint8_t kBel = 7;
constexpr uint8_t kCr = 13;
constexpr int kStateSize = 160;
// ms a fresh report (a transfer's result) stays before the line's news, which
// must still come within a second of the line's end.
constexpr int32_t kReportFirst = 800;

const char kParityLetters[] = "NOESM";
const char* const kFlowNames[] = {"no flow control", "XON/XOFF flow  ", "RTS/CTS flow   "};

bool reportedGone = false;
bool newsShown = false;  // a line message was shown, at uptime newsAt
int32_t newsAt = 0;
constexpr int32_t kTickSlack = 32;

// One key of the framing question: the setting it changes and its value.
struct FramingKey {
    char key;
    uint16_t* field;
    uint16_t value;
};

const FramingKey kFramingKeys[] = {
    {'5', &Settings.dataBits, 5},    {'6', &Settings.dataBits, 6},
    {'7', &Settings.dataBits, 7},    {'8', &Settings.dataBits, 8},
    {'n', &Settings.lineParity, 0},  {'o', &Settings.lineParity, 1},
    {'e', &Settings.lineParity, 2},  {'s', &Settings.lineParity, 3},
    {'m', &Settings.lineParity, 4},  {'1', &Settings.stopBits, 1},
    {'2', &Settings.stopBits, 2},    {'x', &Settings.flowControl, 1},
    {'r', &Settings.flowControl, 2}, {'f', &Settings.flowControl, 0},
};

int FoldKey(int key) { return key >= 'A' && key <= 'Z' ? key + ('a' - 'A') : key; }

const FramingKey* FindFramingKey(int key) {
    for (const FramingKey& k : kFramingKeys)
        if (k.key == key) return &k;
    return nullptr;
}

}  // namespace

void ShowFraming() {
    unsigned parity = Settings.lineParity <= 4 ? Settings.lineParity : 0;
    unsigned flow = Settings.flowControl <= 2 ? Settings.flowControl : 0;
    Console::printf("%u%c%u, %s", static_cast<unsigned>(Settings.dataBits), kParityLetters[parity],
                    static_cast<unsigned>(Settings.stopBits), kFlowNames[flow]);
}

// The one-key loop of the other line settings: each choice goes to the port
// at once; one the port refuses beeps and is taken back.
void SetFraming() {
    MessageLine::shown = true;
    for (;;) {
        Screen::moveTo(1, 3);
        ShowFraming();
        Console::print(": 5-8 bits N/O/E/S/M 1/2 stop X)on R)ts F)low off: ");
        int key = FoldKey(WaitKey());
        if (const FramingKey* k = FindFramingKey(key)) {
            uint16_t before = *k->field;
            *k->field = k->value;
            if (!CommPort::setFraming()) {
                *k->field = before;
                Console::put(kBel);
            }
            continue;
        }
        if (key == kCr || key == Settings.cancelKey) break;
        if (key != ' ') Console::put(kBel);
    }
    Screen::moveTo(1, 3);
    ShowFraming();
    Screen::eraseToEnd();
    Screen::drawSides(1, 0, Settings.columns - 1);
}

void ShowLineState() {
    char text[kStateSize];
    if (Platform::lineState(text, sizeof text) != 0) {
        Console::printf("Line gone: %.70s", text);
    } else {
        Console::printf("Line %.70s", text);
    }
}

void ReopenLine() {
    MessageLine::shown = true;
    char text[kStateSize];
    if (Platform::lineState(text, sizeof text) == 0 && !CommPort::lineGone()) {
        Console::printf("Line %.60s is open", text);
        return;
    }
    Console::print("Opening the line again...");
    bool open = CommPort::reopen();
    Platform::lineState(text, sizeof text);
    Screen::moveTo(1, 3);
    if (open) {
        Console::printf("Line open again: %.58s", text);
    } else {
        Console::printf("Line still gone: %.58s\a", text);
    }
    Screen::eraseToEnd();
    Screen::drawSides(1, 0, Settings.columns - 1);
    reportedGone = !open;
}

namespace {

// Until the line is back its state stays on the message row: the message
// does not age out, and after another message has gone it comes back.
void keepGoneMark() {
    if (LineGoneShown()) {
        MessageLine::age.store(0);
        return;
    }
    if (MessageLine::shown) return;
    ShowLineGone(false);
    ScreenBuffer::placeCursor();
}

}  // namespace

int32_t WatchLineTicksLeft() {
    if (CommPort::lineGone() == reportedGone) return kNoTickLimit;
    return TicksUntil(MessageLine::age.load(), kReportFirst);
}

void WatchLine() {
    bool gone = CommPort::lineGone();
    if (gone == reportedGone) {
        if (gone) keepGoneMark();
        return;
    }
    // A command's report that has just come up (a transfer's result) is read
    // first; the start-up banner and the line's own news are not waited for.
    // The news is still the message shown when no message came after it: a
    // message's age then counts from the news at least.
    int32_t age = MessageLine::age.load();
    bool ours = (newsShown && age >= TickClock::uptime.load() - newsAt - kTickSlack) ||
                LineGoneShown();
    if (MessageLine::shown && !ours && age >= 0 && age < kReportFirst) return;
    reportedGone = gone;
    char text[kStateSize];
    Platform::lineState(text, sizeof text);
    if (gone) {
        ShowLineGone(true);
    } else {
        MessageLine::show("Line back: %.62s", text);
    }
    newsShown = true;
    newsAt = TickClock::uptime.load();
    ScreenBuffer::placeCursor();
}
