// The command prompt: "Command: " in the message frame, one key dispatched,
// the menu after two seconds of hesitation, and the repaint of whatever the
// command covered.  Also the menu, the status screen and the quit command.
#include "commands/command_prompt.h"

#include "capture/capture.h"
#include "capture/text_transfer.h"
#include "commands/line_commands.h"
#include "commands/settings_commands.h"
#include "core/settings.h"
#include "directory/dialer.h"
#include "directory/directory_window.h"
#include "files/directory_listing.h"
#include "files/file_commands.h"
#include "kermit/kermit_commands.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "machine/tick_clock.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "screen/terminal.h"
#include "ui/prompts.h"
#include "ui/transfer_modes.h"
#include "xfer/block_commands.h"
#include "zmodem/zmodem.h"

namespace {

constexpr uint8_t kBel = 7;
constexpr uint8_t kCr = 13;
constexpr int kMenuDelay = 2000;  // ms of hesitation before the menu comes up

// The slot of the open prompt's Ticker, so that quitting can release it.
int promptSlot = -1;

// Columns count from 0, so an 80-column screen gives 79, the right edge that drawFrame expects.
int LastColumn() {
    return Settings.columns - 1;
}

// The send and receive commands of each transfer mode; a number no row has
// goes to the block engines, as XMODEM.
struct ModeCommands {
    uint16_t number;
    void (*send)();
    void (*receive)();
};
// Each row of VASTREL_TRANSFER_MODES has eight values, of which only the number and the two
// functions are kept here. A mode added to that list therefore enters this table by itself, but
// its send and receive functions must be declared by a header included above.
#define MODE_COMMANDS(id, number, word, name, key, label, send, receive) {number, send, receive},
const ModeCommands kModeCommands[] = {VASTREL_TRANSFER_MODES(MODE_COMMANDS)};
#undef MODE_COMMANDS

const ModeCommands& CommandsOfMode() {
    for (const ModeCommands& m : kModeCommands) {
        if (m.number == Settings.transferMode) return m;
    }
    // Static because the function returns a reference, which must stay valid after the call. The
    // number 0 in it is never compared.
    static const ModeCommands kOther = {0, SendBlockFiles, ReceiveBlockFiles};
    return kOther;
}

void ReceiveCommand() { CommandsOfMode().receive(); }

void TransmitCommand() { CommandsOfMode().send(); }

void DisconnectCommand() {
    Console::print("Disconnect");
    if (Dialer::dialed) {
        Dialer::hangUp();
    } else {
        CommPort::hangUp();
    }
}

void LineBreakCommand() {
    Console::print("*LINE BREAK*");
    CommPort::lineBreak();
}

void ClearScreenCommand() {
    ScreenBuffer::reset();
    // The repaint at the end of CommandPrompt is what brings the reset buffer to the display. With
    // a message shown it starts at row 3, and this value carries it down to the last row.
    RepaintRow = Settings.rows - 1;
    ScreenBuffer::row = Settings.statusRow;
    ScreenBuffer::col = 0;
    MessageLine::show("Screen Cleared");
}

// Enter needs an entry of its own: DispatchCommand then returns 1 and the prompt closes without a
// beep or an action.
void NoCommand() {}

void QuitCommand() {
    QuitToDos();
}

// Letters must stand here in lower case, because DispatchCommand folds the typed key before
// comparing. The first match wins, so a key may appear only once.
struct Command {
    char key;
    // Where this is false the action decides for itself. StartCapture, for example, leaves the
    // flag alone when no name is given, so the prompt's rows are given back too.
    bool setsShown;  // set MessageLine::shown before the action runs
    void (*action)();
};

const Command kCommands[] = {
    {'r', false, ReceiveCommand},   {'t', false, TransmitCommand},
    {'n', false, SetTransferMode},  {'f', true, SetDuplex},
    {'m', true, SetLinefeeds},      {'i', false, SetTerminalType},
    {'v', false, SetParity},        {'b', false, SetBaud},
    {'q', false, QuitCommand},      {'?', false, ShowStatus},
    {'c', false, StartCapture},     {'s', false, StopCapture},
    {'x', true, DisconnectCommand}, {'-', true, LineBreakCommand},
    {'y', false, ListDirectory},    {'w', false, TypeFile},
    {'k', false, DeleteFiles},      {'u', false, RenameFile},
    {'!', true, ClearScreenCommand}, {kCr, false, NoCommand},
    {'l', false, SetFraming},       {'o', false, ReopenLine},
    {'d', false, DirectoryCommand},
};

struct MenuRow {
    int row;
    const char* text;
};

const MenuRow kMenuRows[] = {
    {3, "           FILE TRANSFER                    CHARACTER AND LINE PROTOCOL"},
    {4, "   R ... Receive file(s)                      F ... Full/Half Duplex"},
    {5, "   T ... Transmit file(s)                     M ... Linefeeds On/Off"},
    {6, "   N ... Select file transfer mode            I ... Terminal Type"},
    {7, "                                              V ... Set Parity"},
    {8, "           SYSTEM"},
    {9, "   Q ... Quit to DOS                               MODEM"},
    {10, "   ? ... List Vastrel Status                  X ... Disconnect"},
    {11, "   C ... Save Conversation                    B ... Set Baud Rate"},
    {12, "   S ... Stop Save Convers.                   - ... Line BREAK"},
    {13, "   D ... Phone directory                      L ... Framing, Flow control"},
    {14, "           FILES                                     SPECIAL"},
    {15, "   Y ... List disk files                      ! ... Clear the screen"},
    {16, "   W ... Type (view) a file                   O ... Open the line again"},
    {17, "   K ... Delete disk file(s)"},
};
constexpr int kMenuVersionRow = 19;

// Blank count rows from row first down, each from column 0.
void BlankRows(int first, int count) {
    Screen::moveTo(first, 0);
    for (int i = 0; i < count; ++i) {
        Screen::eraseToEnd();
        Console::put('\n');
    }
}

void ShowCaptureState() {
    if (Capturing) {
        Console::printf("Collecting text in file %s", CaptureFileName);
    } else {
        Console::print("Not collecting text");
    }
}

void PrintCommandWord() {
    Screen::moveTo(1, 3);
    Console::print("Command: ");
}

// Give back what the command covered: below the message frame only while a
// report is to stay on row 1.
void RepaintAfterCommand(bool menuShown) {
    // Zero means that the command has dealt with the screen itself. A text transfer sets it
    // through askFileName, and its report frame reaches down to row 3, which a repaint from here
    // would overwrite.
    if (RepaintRow == 0) return;
    if (MessageLine::shown) {
        ScreenBuffer::repaint(3, RepaintRow);
        // The menu blanked row 2 and drew a taller frame, so the small frame around the report has
        // to be drawn again.
        if (menuShown) Screen::drawFrame(0, 0, 2, LastColumn());
    } else {
        ScreenBuffer::repaint(0, RepaintRow);
    }
}

}  // namespace

void CommandPrompt() {
    // The clock is given the address of this local, so the slot must be released before the
    // function ends. QuitToDos never returns here and releases it through promptSlot instead.
    Ticker counter{0};
    promptSlot = TickClock::addTicker(&counter);
    if (promptSlot < 0) Console::print("Ticker failed in process()\r\n");
    counter = 0;
    // Rows 0 to 3 are the least to give back. A command or the menu that covers more changes this
    // while it runs, so it must be set before the loop.
    RepaintRow = 3;
    MessageLine::shown = false;
    bool menuShown = false;

    Screen::moveTo(1, 0);
    Screen::eraseToEnd();
    Screen::drawFrame(0, 0, 2, LastColumn());
    for (;;) {
        PrintCommandWord();
        int key;
        for (;;) {
            if (counter > kMenuDelay && !menuShown) {
                menuShown = true;
                ShowMenu();
                // ShowMenu blanks row 1 as well, which takes the prompt word away.
                PrintCommandWord();
            }
            key = PollInput();
            if (key != 0) break;
            // The menu is the one thing the prompt waits on the time for.
            IdleStep(menuShown ? kNoTickLimit : TicksUntil(counter.load(), kMenuDelay + 1));
        }
        Screen::moveTo(1, 3);
        // Nine blanks cover exactly the nine characters of the prompt word, and the action's own
        // text then starts at column 3.
        Console::print("         ");
        Screen::moveTo(1, 3);
        if (DispatchCommand(key)) break;
        Console::put(kBel);
        // After an unknown key the menu comes up as soon as the counter passes 2000, instead of
        // after another full delay. If it is already up, nothing changes.
        counter = kMenuDelay;
    }

    RepaintAfterCommand(menuShown);
    ScreenBuffer::placeCursor();
    TickClock::removeTicker(promptSlot);
    promptSlot = -1;
}

// Returns 1 when the key was handled and 0 when no command has it; CommandPrompt stays open on 0.
int DispatchCommand(int key) {
    // Tested before the folding and the table, so that pressing the command key a second time
    // sends it to the remote even if a command uses the same key.
    if (key == Settings.commandKey) {
        MessageLine::shown = true;
        Console::print("OVIK command key sent");
        CommPort::send(ApplyParity(static_cast<uint8_t>(key), Settings.parity));
        return 1;
    }
    if (key >= 'A' && key <= 'Z') key += 'a' - 'A';
    for (const Command& command : kCommands) {
        if (command.key == key) {
            if (command.setsShown) MessageLine::shown = true;
            command.action();
            return 1;
        }
    }
    return 0;
}

void ShowMenu() {
    BlankRows(1, 21);
    for (const MenuRow& line : kMenuRows) {
        Screen::moveTo(line.row, 1);
        Console::print(line.text);
    }
    Screen::moveTo(kMenuVersionRow, 1);
    Console::printf("          %s  Version %s", kBannerText, kVersionText);
    // Drawn after the text because BlankRows has erased the side borders along with the rows.
    Screen::drawFrame(0, 0, 20, LastColumn());
    // Row 21 was blanked but lies below the frame, so it is given back at once.
    ScreenBuffer::repaint(21, Settings.statusRow);
    RepaintRow = 22;
}

void ShowStatus() {
    BlankRows(1, 15);
    Screen::moveTo(3, 2);
    ShowDuplex();
    Screen::moveTo(4, 2);
    ShowLinefeeds();
    Screen::moveTo(5, 2);
    Console::printf("Cursor is at line %d, column %d", ScreenBuffer::row + 1,
                    ScreenBuffer::col + 1);
    Screen::moveTo(6, 2);
    ShowCaptureState();
    Screen::moveTo(7, 2);
    ShowBaud();
    Console::print("  ");
    ShowFraming();
    Screen::moveTo(8, 2);
    ShowTerminalType();
    Screen::moveTo(9, 2);
    ShowParity();
    Screen::moveTo(10, 2);
    ShowCommandKey(Settings.commandKey);
    Screen::moveTo(11, 2);
    Console::print("File Transfer Method: ");
    ShowTransferMode();
    Screen::moveTo(12, 2);
    ShowKermitOptions();
    Screen::moveTo(13, 2);
    ShowLineState();
    Screen::drawFrame(0, 0, 14, LastColumn());
    // If the menu was up, its rows 15 to 20 still show below this smaller frame. They are restored
    // here, which is why RepaintRow can drop from 22 to 15.
    ScreenBuffer::repaint(15, Settings.statusRow);
    RepaintRow = 15;
    // CommandPrompt repaints as soon as the command returns, so without this wait the status would
    // vanish at once.
    WaitContinue();
}

void QuitToDos() {
    // This must come before the port is closed: the flush inside StopCapture may still have to
    // send the XON that releases a paused remote.
    if (Capturing) StopCapture();
    Screen::moveTo(1, 0);
    Console::print("   Returning to DOS");
    Screen::eraseToEnd();
    Screen::drawFrame(0, 0, 2, LastColumn());
    ScreenBuffer::repaint(3, Settings.statusRow);
    Screen::moveTo(Settings.statusRow, 0);
    Screen::eraseToEnd();
    Screen::moveTo(Settings.statusRow - 1, 0);

    // The prompt's Ticker lives on a stack that is about to go.
    if (promptSlot >= 0) TickClock::removeTicker(promptSlot);
    promptSlot = -1;
    TickClock::remove();
    // The port is left as it is, so the call stays up.
    CommPort::close();
    Platform::setBreakCheck(SavedBreakCheck);
    Platform::exitProgram(0);
}
