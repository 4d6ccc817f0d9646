// The line and terminal settings commands (v, n, m, f, i, b).  Every change takes effect at once; nothing is saved.
#include "commands/settings_commands.h"

#include <cstdio>

#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "screen/screen.h"
#include "ui/prompts.h"
#include "ui/repaint_row.h"
#include "ui/transfer_modes.h"

namespace {

constexpr uint8_t kBel = 7;
constexpr uint8_t kCr = 13;

int FoldKey(int key) {
    return (key >= 'A' && key <= 'Z') ? key + ('a' - 'A') : key;
}

// One key of a one-key command: the folded letter, the setting it changes and
// the value it stores there (kToggle flips the setting between 0 and 1).
constexpr int kToggle = -1;
struct Choice {
    char key;
    uint16_t* field;
    int value;
};

enum LeaveKey { kLeaveOnCommandKey, kLeaveOnCancelKey };

struct OneKeyCommand {
    void (*show)();
    const char* prompt;
    const Choice* choices;
    int choiceCount;
    LeaveKey leave;
    bool blankBeeps;
    bool setsShown;  // else the dispatcher sets MessageLine::shown before the call
    const char* moreChoices;  // a second row of choices under the first, or nullptr
};

// A key for each mode of the table, then the check and the two flags named
// on the second row: 1 flips 1K blocks, shown as " - CRC 1K"; g flips
// YMODEM-g receives, shown as " - G" in YMODEM.
#define MODE_CHOICE(id, number, word, name, key, label, send, receive) \
    {key, &Settings.transferMode, number},
const Choice kModeChoices[] = {
    VASTREL_TRANSFER_MODES(MODE_CHOICE)
    {'c', &Settings.useCrc, kToggle},
    {'1', &Settings.use1K, kToggle},
    {'g', &Settings.ymodemStreaming, kToggle},
};
#undef MODE_CHOICE
const Choice kParityChoices[] = {
    {'n', &Settings.parity, 0}, {'o', &Settings.parity, 1}, {'e', &Settings.parity, 2},
    {'z', &Settings.parity, 3}, {'m', &Settings.parity, 4},
};
const Choice kLinefeedChoices[] = {{'e', &Settings.linefeeds, 1}, {'d', &Settings.linefeeds, 0}};
const Choice kDuplexChoices[] = {{'f', &Settings.halfDuplex, 0}, {'h', &Settings.halfDuplex, 1}};
const Choice kTerminalChoices[] = {
    {'v', &Settings.terminalType, 2}, {'f', &Settings.terminalType, 1},
    {'n', &Settings.terminalType, 0}, {'m', &Settings.terminalType, 3},
};

template <int N>
constexpr int Count(const Choice (&)[N]) {
    return N;
}

const OneKeyCommand kTransferModeCommand = {
    ShowTransferMode, ":  A)scii S)olvar M)odem7 X)modem K)ermit  C)hksum/CRC : ", kModeChoices,
    Count(kModeChoices), kLeaveOnCommandKey, false, true,
    "Y)modem Z)modem  1)K blocks  G) YMODEM-g"};
const OneKeyCommand kParityCommand = {
    ShowParity, " selected: N)one, Z)ero, M)ark, O)dd or E)ven? ", kParityChoices,
    Count(kParityChoices), kLeaveOnCancelKey, true, true, nullptr};
const OneKeyCommand kLinefeedsCommand = {ShowLinefeeds, ":  E)nable, D)isable: ",
                                         kLinefeedChoices, Count(kLinefeedChoices),
                                         kLeaveOnCommandKey, false, false, nullptr};
const OneKeyCommand kDuplexCommand = {ShowDuplex, ":  F)ull, H)alf: ", kDuplexChoices,
                                      Count(kDuplexChoices), kLeaveOnCommandKey, false, false,
                                      nullptr};
const OneKeyCommand kTerminalTypeCommand = {
    ShowTerminalType, ": V)t102, N)one, F)ilter, M)onitor: ", kTerminalChoices,
    Count(kTerminalChoices), kLeaveOnCancelKey, false, true, nullptr};

// The second row of choices starts under the first row's choices.
constexpr int kMoreChoicesColumn = 21;
// The message frame's rows; the menu's frame reaches row 20.
constexpr int kFrameBottom = 2;
constexpr int kMenuRepaintRow = 22;

const Choice* FindChoice(const OneKeyCommand& command, int key) {
    for (int i = 0; i < command.choiceCount; ++i) {
        if (command.choices[i].key == key) return &command.choices[i];
    }
    return nullptr;
}

void Apply(const Choice& choice) {
    if (choice.value == kToggle) {
        *choice.field = *choice.field ? 0 : 1;
    } else {
        *choice.field = static_cast<uint16_t>(choice.value);
    }
}

void RedrawRowOneSides() {
    Screen::drawSides(1, 0, Settings.columns - 1);
}

// A second row of choices goes on row 2: the message frame grows by a row
// (its bottom then covers row 3, which the command prompt repaints), unless
// the menu's frame already holds the row.
void ShowMoreChoices(const char* text) {
    if (RepaintRow < kMenuRepaintRow) {
        Screen::moveTo(kFrameBottom, 0);
        Screen::eraseToEnd();
        Screen::drawFrame(0, 0, kFrameBottom + 1, Settings.columns - 1);
        if (RepaintRow < kFrameBottom + 1) RepaintRow = kFrameBottom + 1;
    }
    Screen::moveTo(kFrameBottom, kMoreChoicesColumn);
    Console::print(text);
}

// The message frame as it was: its bottom back on row 2.
void HideMoreChoices() {
    Screen::moveTo(kFrameBottom, 0);
    Screen::eraseToEnd();
    Screen::drawFrame(0, 0, kFrameBottom, Settings.columns - 1);
}

// The loop every one-key command shares: show the value and the choices, take
// one key, and repeat until a leaving key.  Leaving undoes nothing.
void RunOneKeyCommand(const OneKeyCommand& command) {
    if (command.setsShown) MessageLine::shown = true;
    if (command.moreChoices != nullptr) ShowMoreChoices(command.moreChoices);
    for (;;) {
        Screen::moveTo(1, 3);
        command.show();
        Console::print(command.prompt);
        int key = FoldKey(WaitKey());
        if (const Choice* choice = FindChoice(command, key)) {
            Apply(*choice);
            continue;
        }
        int leaveKey = command.leave == kLeaveOnCommandKey ? Settings.commandKey
                                                           : Settings.cancelKey;
        if (key == kCr || key == leaveKey) break;
        if (key == ' ' && !command.blankBeeps) continue;
        Console::put(kBel);
    }
    Screen::moveTo(1, 3);
    command.show();
    Screen::eraseToEnd();
    RedrawRowOneSides();
    if (command.moreChoices != nullptr) HideMoreChoices();
}

// The value of the leading digits; 0 without a digit.  A number too large for
// any line stops growing past the highest rate, so the port refuses it.
uint32_t LeadingNumber(const char* text) {
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + static_cast<uint32_t>(*text - '0');
        if (value > BaudCode::kHighestRate) value = BaudCode::kHighestRate + 1;
    }
    return value;
}

}  // namespace

void SetTransferMode() {
    RunOneKeyCommand(kTransferModeCommand);
}

void SetParity() {
    RunOneKeyCommand(kParityCommand);
}

void SetLinefeeds() {
    RunOneKeyCommand(kLinefeedsCommand);
}

void SetDuplex() {
    RunOneKeyCommand(kDuplexCommand);
}

void SetTerminalType() {
    RunOneKeyCommand(kTerminalTypeCommand);
}

void SetBaud() {
    MessageLine::shown = true;
    Settings.baud = NormaliseBaud(Settings.baud);
    for (;;) {
        Screen::moveTo(1, 3);
        Screen::eraseToEnd();
        RedrawRowOneSides();
        Screen::moveTo(1, 3);
        ShowBaud();
        AskLine("50 to 4000000, CR] ", AnswerLine);
        uint32_t wanted = LeadingNumber(AnswerLine);
        if (wanted == 0) break;
        uint32_t set = CommPort::setBaud(wanted);
        if (set != 0) {
            Settings.baud = set;
            break;
        }
        Console::put(kBel);
    }
    Screen::moveTo(1, 3);
    ShowBaud();
    Screen::eraseToEnd();
    RedrawRowOneSides();
}
