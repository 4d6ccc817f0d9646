// The command prompt and its dispatcher: every key of the table, the menu
// after two seconds of virtual time, the repaint of what a command covered,
// the status screen and quitting.
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "command_test_support.h"
#include "commands/command_prompt.h"
#include "core/startup.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "machine/tick_clock.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "ui/prompts.h"

using commands_test::CommandTest;
using commands_test::FillRemoteScreen;
using commands_test::ScreenAt;
using commands_test::ScreenMatchesBuffer;

namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++count;
    return count;
}

bool Contains(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// ---- the dispatch table ----

struct DispatchCase {
    std::string name;
    int key;
    uint16_t mode;             // Settings.transferMode during the call
    std::string leaving;       // keys that end the command
    std::vector<std::string> shows;  // texts the command writes to the console
    std::string absent;        // a text it must not write ("" for none)
};

void PrintTo(const DispatchCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<DispatchCase> DispatchCases() {
    const std::vector<DispatchCase> base = {
        {"ReceiveSolvar", 'r', 1, "\r", {"Disk or directory to put files, or * for current: "},
         " (KERMIT) "},
        {"ReceiveModem7", 'r', 2, "\r", {"Disk or directory to put files, or * for current: "},
         " (KERMIT) "},
        {"ReceiveXmodem", 'r', 3, "\r", {"File to receive: "}, ""},
        {"ReceiveAscii", 'r', 4, "\r", {"File to save text in: "}, ""},
        {"ReceiveKermit", 'r', 5, "\r",
         {" (KERMIT) ", "Disk or directory to put files in, or * for default: "}, ""},
        {"TransmitSolvar", 't', 1, "\r", {"File(s) to send: "}, " (KERMIT) "},
        {"TransmitXmodem", 't', 3, "\r", {"File to send: "}, ""},
        {"TransmitAscii", 't', 4, "\r", {"Text file to send: "}, ""},
        {"TransmitKermit", 't', 5, "\r", {" (KERMIT) ", "File(s) to send: "}, ""},
        {"TransferMode", 'n', 1, "\r", {"SOLVAR - CRC   :  A)scii S)olvar M)odem7 X)modem"}, ""},
        {"Duplex", 'f', 1, "\r", {"Full Duplex:  F)ull, H)alf: "}, ""},
        {"Linefeeds", 'm', 1, "\r", {"Linefeeds Disabled:  E)nable, D)isable: "}, ""},
        {"TerminalType", 'i', 1, "\r",
         {"Terminal Type is VT102  : V)t102, N)one, F)ilter, M)onitor: "}, ""},
        {"Parity", 'v', 1, "\r",
         {"No Parity   selected: N)one, Z)ero, M)ark, O)dd or E)ven? "}, ""},
        {"Baud", 'b', 1, "\r", {"1200 baud  50 to 4000000, CR] "}, ""},
        {"Status", '?', 1, "\x1b", {"Full Duplex", "Type ESCape to continue: "}, ""},
        {"StartCapture", 'c', 1, "\r", {"File to put text in: "}, ""},
        {"StopCapture", 's', 1, "", {"Not collecting text!"}, ""},
        {"Disconnect", 'x', 1, "", {"Disconnect"}, ""},
        {"LineBreak", '-', 1, "", {"*LINE BREAK*"}, ""},
        {"ListDirectory", 'y', 1, "\r\x1b", {"Files? [CR for all]: "}, ""},
        {"TypeFile", 'w', 1, "\r", {"File to Type: "}, ""},
        {"DeleteFiles", 'k', 1, "\r", {"File(s) to delete: "}, ""},
        {"RenameNotOnMenu", 'u', 1, "\r", {"File to rename, and new name: "}, ""},
        {"ClearScreen", '!', 1, "", {"Screen Cleared"}, ""},
    };
    std::vector<DispatchCase> cases;
    for (const DispatchCase& c : base) {
        cases.push_back(c);
        if (c.key >= 'a' && c.key <= 'z') {
            DispatchCase upper = c;
            upper.name += "Upper";
            upper.key = c.key - 'a' + 'A';
            cases.push_back(upper);
        }
    }
    return cases;
}

class DispatchTest : public CommandTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTest, BoundKeyRunsItsCommand) {
    const DispatchCase& c = GetParam();
    Settings.transferMode = c.mode;
    Sim::pushKeys(c.leaving);
    EXPECT_EQ(DispatchCommand(c.key), 1);
    const std::string& out = Sim::consoleWritten();
    for (const std::string& text : c.shows) EXPECT_TRUE(Contains(out, text)) << text;
    if (!c.absent.empty()) {
        EXPECT_FALSE(Contains(out, c.absent));
    }
    EXPECT_FALSE(Sim::keysPending());
    EXPECT_EQ(Bells(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Keys, DispatchTest, ::testing::ValuesIn(DispatchCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(CommandTest, UnboundKeysRunNothing) {
    const int keys[] = {'a', 'e', 'g', 'h', 'j', 'p', 'z', 'Z', 'E', '@', '#',
                        ' ', '\n', 0, 1, 127, 128 + 59, 200, 255};
    for (int key : keys) {
        EXPECT_EQ(DispatchCommand(key), 0) << key;
    }
    EXPECT_EQ(Sim::consoleWritten(), "");
    EXPECT_EQ(Sim::lineWritten(), "");
    EXPECT_EQ(Bells(), 0u);
}

TEST_F(CommandTest, EnterIsBoundAndDoesNothing) {
    int before = RepaintRow = 7;
    EXPECT_EQ(DispatchCommand('\r'), 1);
    EXPECT_EQ(Sim::consoleWritten(), "");
    EXPECT_EQ(RepaintRow, before);
}

TEST_F(CommandTest, DisconnectHangsUpTheLine) {
    std::vector<uint8_t> before = Sim::modemControlWrites();
    DispatchCommand('x');
    std::vector<uint8_t> writes = Sim::modemControlWrites();
    ASSERT_EQ(writes.size(), before.size() + 2);
    EXPECT_EQ(writes[writes.size() - 2], 4);
    EXPECT_EQ(writes.back(), 0);
    EXPECT_TRUE(MessageLine::shown);
}

TEST_F(CommandTest, LineBreakKeyBreaksTheLineOnce) {
    DispatchCommand('-');
    EXPECT_EQ(Sim::breakCount(), 1);
    EXPECT_FALSE(Sim::breakOn());
    EXPECT_TRUE(MessageLine::shown);
}

TEST_F(CommandTest, ClearScreenEmptiesTheCopyAndParksTheCursor) {
    FillRemoteScreen();
    DispatchCommand('!');
    for (int row = 0; row < Settings.rows; ++row) EXPECT_EQ(BufferRowText(row), "") << row;
    EXPECT_EQ(ScreenBuffer::row, Settings.statusRow);
    EXPECT_EQ(ScreenBuffer::col, 0);
    EXPECT_EQ(RepaintRow, Settings.rows - 1);
    EXPECT_EQ(ScreenAt(1, 3, 14), "Screen Cleared");
    EXPECT_TRUE(MessageLine::shown);
}

TEST_F(CommandTest, StatusScreenShowsEverySetting) {
    ShowReceived("\x1b[5;17H");
    Settings.halfDuplex = 1;
    Settings.linefeeds = 1;
    Settings.baud = 19200;
    Settings.terminalType = 3;
    Settings.parity = 2;
    Settings.transferMode = 3;
    Settings.useCrc = 0;
    uint64_t start = Sim::ticks();
    // The status stays until the cancel key; other keys change nothing.
    Sim::pushKeyAt(start + 10, 'q');
    Sim::pushKeyAt(start + 20, 0x1b);
    std::vector<std::string> rows;
    Sim::setTickHook([&] {
        if (Sim::ticks() == start + 15) {
            for (int row = 0; row < 16; ++row) rows.push_back(Sim::screenRow(row));
        }
    });
    ShowStatus();
    Sim::setTickHook(nullptr);
    ASSERT_EQ(rows.size(), 16u);
    const char* expected[] = {
        nullptr, nullptr, nullptr,
        "Half Duplex",
        "Linefeeds  Enabled",
        "Cursor is at line 5, column 17",
        "Not collecting text",
        "19200 baud   8N1, no flow control",
        "Terminal Type is Monitor",
        "Even Parity",
        "Command Key is ^[, ESC ",
        "File Transfer Method: XMODEM - CHKSUM",
        "KERMIT: packets 9024, window 31, check 3, stream reliable, attrs on, auto on",
        "Line sim",
    };
    for (int row = 3; row <= 13; ++row) {
        std::string want = expected[row];
        EXPECT_EQ(rows[row].substr(2, want.size()), want) << row;
        EXPECT_EQ(rows[row].substr(2 + want.size(), 77 - want.size()),
                  std::string(77 - want.size(), ' ')) << row;
    }
    EXPECT_EQ(rows[14].substr(0, 2), "mq");
    EXPECT_EQ(rows[14][79], 'j');
    EXPECT_EQ(RepaintRow, 15);
}

TEST_F(CommandTest, StatusScreenNamesTheCaptureFile) {
    Sim::pushKeys("notes.txt\r");
    StartCapture();
    ASSERT_TRUE(Capturing);
    Sim::consoleClear();
    Sim::pushKey('\x1b');
    ShowStatus();
    EXPECT_TRUE(Contains(Sim::consoleWritten(),
                         std::string("Collecting text in file ") + CaptureFileName));
}

// ---- the prompt ----

TEST_F(CommandTest, PromptOpensWithCommandInTheFrame) {
    uint64_t start = Sim::ticks();
    std::string row0, row1, row2;
    Sim::setTickHook([&] {
        if (Sim::ticks() == start + 3) {
            row0 = Sim::screenRow(0);
            row1 = Sim::screenRow(1);
            row2 = Sim::screenRow(2);
        }
    });
    Sim::pushKeyAt(start + 10, '\r');
    CommandPrompt();
    Sim::setTickHook(nullptr);
    EXPECT_EQ(row0, "l" + std::string(78, 'q') + "k");
    EXPECT_EQ(row1, "x  Command: " + std::string(67, ' ') + "x");
    EXPECT_EQ(row2, "m" + std::string(78, 'q') + "j");
}

TEST_F(CommandTest, CommandKeyTwiceSendsItWithParity) {
    const struct {
        uint16_t parity;
        uint8_t sent;
    } cases[] = {{0, 0x1b}, {1, 0x9b}, {2, 0x1b}, {4, 0x9b}};
    for (const auto& c : cases) {
        Settings.parity = c.parity;
        Sim::lineTake();
        Sim::pushKey(0x1b);
        CommandPrompt();
        EXPECT_EQ(Sim::lineTake(), std::string(1, static_cast<char>(c.sent))) << c.parity;
        EXPECT_EQ(ScreenAt(1, 3, 21), "OVIK command key sent");
        EXPECT_TRUE(MessageLine::shown);
        EXPECT_FALSE(Sim::keysPending());
    }
}

TEST_F(CommandTest, CommandKeyIsComparedBeforeFolding) {
    Settings.commandKey = 'Q';
    EXPECT_EQ(DispatchCommand('Q'), 1);
    EXPECT_EQ(Sim::lineTake(), "Q");
    // Lower case is not the command key: it folds to the quit command.
    EXPECT_EQ(Sim::runUntilExit([] { DispatchCommand('q'); }), 0);
    EXPECT_EQ(Sim::lineTake(), "");
}

// The tick, counted from the prompt's opening, at which the menu is drawn.
struct MenuTiming {
    int keyTick;     // the key is delivered no earlier than this tick
    bool menuShown;  // the menu came up before the key was taken
};

void PrintTo(const MenuTiming& c, std::ostream* os) {
    *os << "key at tick " << c.keyTick;
}

class MenuTimingTest : public CommandTest, public ::testing::WithParamInterface<MenuTiming> {};

TEST_P(MenuTimingTest, MenuAfterTwoSeconds) {
    const MenuTiming& c = GetParam();
    Sim::pushKeyAt(Sim::ticks() + c.keyTick, '\r');
    CommandPrompt();
    EXPECT_EQ(Contains(Sim::consoleWritten(), "FILE TRANSFER"), c.menuShown);
    EXPECT_EQ(Bells(), 0u);
}

// 16 ms a tick: the counter passes 2000 at the 126th tick.
INSTANTIATE_TEST_SUITE_P(Ticks, MenuTimingTest,
                         ::testing::Values(MenuTiming{0, false}, MenuTiming{60, false},
                                           MenuTiming{125, false}, MenuTiming{126, true},
                                           MenuTiming{127, true}, MenuTiming{600, true}));

TEST_F(CommandTest, MenuIsDrawnOnceAtTheTickThatPassesTwoSeconds) {
    uint64_t start = Sim::ticks();
    uint64_t drawnAt = 0;
    Sim::setTickHook([&] {
        if (drawnAt == 0 && Contains(Sim::consoleWritten(), "FILE TRANSFER")) drawnAt = Sim::ticks();
    });
    Sim::pushKeyAt(start + 1000, '\r');
    CommandPrompt();
    Sim::setTickHook(nullptr);
    // Drawn after the 126th tick, seen by the hook at the next one.
    EXPECT_EQ(drawnAt, start + 127);
    EXPECT_EQ(Occurrences(Sim::consoleWritten(), "FILE TRANSFER"), 1u);
}

TEST_F(CommandTest, MenuLayout) {
    uint64_t start = Sim::ticks();
    Sim::pushKeyAt(start + 200, '\r');
    std::vector<std::string> rows;
    Sim::setTickHook([&] {
        if (rows.empty() && Sim::ticks() == start + 150) {
            for (int row = 0; row < 24; ++row) rows.push_back(Sim::screenRow(row));
        }
    });
    CommandPrompt();
    Sim::setTickHook(nullptr);
    ASSERT_EQ(rows.size(), 24u);
    const char* expected[] = {
        nullptr, "  Command: ", nullptr,
        "           FILE TRANSFER                    CHARACTER AND LINE PROTOCOL",
        "   R ... Receive file(s)                      F ... Full/Half Duplex",
        "   T ... Transmit file(s)                     M ... Linefeeds On/Off",
        "   N ... Select file transfer mode            I ... Terminal Type",
        "                                              V ... Set Parity",
        "           SYSTEM",
        "   Q ... Quit to DOS                               MODEM",
        "   ? ... List Vastrel Status                  X ... Disconnect",
        "   C ... Save Conversation                    B ... Set Baud Rate",
        "   S ... Stop Save Convers.                   - ... Line BREAK",
        "   D ... Phone directory                      L ... Framing, Flow control",
        "           FILES                                     SPECIAL",
        "   Y ... List disk files                      ! ... Clear the screen",
        "   W ... Type (view) a file                   O ... Open the line again",
        "   K ... Delete disk file(s)",
        "",
        "          Vastrel - Quarrendel  5 November 1985  Version 3.4",
        "",
    };
    for (int row = 1; row <= 19; ++row) {
        if (!expected[row]) continue;
        std::string want = expected[row];
        want.resize(78, ' ');
        EXPECT_EQ(rows[row], "x" + want + "x") << row;
    }
    EXPECT_EQ(rows[0], "l" + std::string(78, 'q') + "k");
    EXPECT_EQ(rows[20], "m" + std::string(78, 'q') + "j");
    // No line of the menu names the rename key.
    for (const std::string& row : rows) EXPECT_FALSE(Contains(row, "U ..."));
}

TEST_F(CommandTest, MenuGivesBackTheRowsBelowIt) {
    FillRemoteScreen();
    Sim::consoleClear();
    ShowMenu();
    EXPECT_TRUE(ScreenMatchesBuffer(21, 23));
    EXPECT_EQ(RepaintRow, 22);
}

TEST_F(CommandTest, UnboundKeyBeepsAndBringsTheMenuAtOnce) {
    uint64_t start = Sim::ticks();
    uint64_t drawnAt = 0;
    Sim::setTickHook([&] {
        if (drawnAt == 0 && Contains(Sim::consoleWritten(), "FILE TRANSFER")) drawnAt = Sim::ticks();
    });
    Sim::pushKeyAt(start + 10, 'z');
    Sim::pushKeyAt(start + 400, 'j');
    Sim::pushKeyAt(start + 500, 200);
    Sim::pushKeyAt(start + 600, '\r');
    CommandPrompt();
    Sim::setTickHook(nullptr);
    EXPECT_EQ(Bells(), 3u);
    // At once: a few ticks after the z, not two seconds later.
    ASSERT_NE(drawnAt, 0u);
    EXPECT_LE(drawnAt, start + 16);
    EXPECT_EQ(Occurrences(Sim::consoleWritten(), "FILE TRANSFER"), 1u);
    EXPECT_FALSE(Sim::keysPending());
}

TEST_F(CommandTest, PromptReleasesItsTicker) {
    Sim::pushKey('\r');
    CommandPrompt();
    // The terminal loop holds slots 0 to 2; the prompt's slot 3 is free again.
    Ticker probe{0};
    int slot = TickClock::addTicker(&probe);
    EXPECT_EQ(slot, 3);
    TickClock::removeTicker(slot);
}

TEST_F(CommandTest, WithoutAFreeTickerTheMenuNeverComesByItself) {
    Ticker fillers[5];
    for (Ticker& t : fillers) ASSERT_GE(TickClock::addTicker(&t), 0);
    Sim::pushKeyAt(Sim::ticks() + 1000, 'z');
    Sim::pushKeyAt(Sim::ticks() + 2000, '\r');
    CommandPrompt();
    EXPECT_TRUE(Contains(Sim::consoleWritten(), "Ticker failed in process()\r\n"));
    EXPECT_FALSE(Contains(Sim::consoleWritten(), "FILE TRANSFER"));
    EXPECT_EQ(Bells(), 1u);
    for (int slot = 3; slot < 8; ++slot) TickClock::removeTicker(slot);
}

TEST_F(CommandTest, BytesArrivingAtThePromptWaitForTheTerminalLoop) {
    Sim::lineSend("hello there");
    Sim::pushKeyAt(Sim::ticks() + 30, '\r');
    CommandPrompt();
    EXPECT_FALSE(Contains(Sim::screenText(), "hello there"));
    RunUntilQuiet();
    EXPECT_TRUE(Contains(Sim::screenText(), "hello there"));
}

TEST_F(CommandTest, PromptPutsTheCursorBackOnTheTerminalCursor) {
    ShowReceived("\x1b[9;33H");
    Sim::pushKeys("f\r");
    CommandPrompt();
    EXPECT_EQ(ConsoleModel::cursorRow(), 8);
    EXPECT_EQ(ConsoleModel::cursorCol(), 32);
}

// ---- the repaint rule ----

struct RepaintCase {
    const char* name;
    std::string keys;
    bool afterMenu;      // the keys come once the menu is up
    bool reportKept;     // rows 0 to 2 keep the command's report
    std::string report;  // what row 1 shows from column 3 then
};

void PrintTo(const RepaintCase& c, std::ostream* os) {
    *os << c.name;
}

class RepaintTest : public CommandTest, public ::testing::WithParamInterface<RepaintCase> {};

TEST_P(RepaintTest, CoveredRowsComeBackFromTheCopy) {
    const RepaintCase& c = GetParam();
    FillRemoteScreen();
    uint64_t at = Sim::ticks() + (c.afterMenu ? 300 : 1);
    for (unsigned char key : c.keys) Sim::pushKeyAt(at, key);
    CommandPrompt();
    EXPECT_FALSE(Sim::keysPending());
    EXPECT_EQ(Contains(Sim::consoleWritten(), "FILE TRANSFER"), c.afterMenu);
    if (!c.reportKept) {
        EXPECT_TRUE(ScreenMatchesBuffer(0, 23));
        return;
    }
    EXPECT_TRUE(MessageLine::shown);
    EXPECT_TRUE(ScreenMatchesBuffer(3, 23));
    EXPECT_EQ(ScreenAt(1, 3, c.report.size()), c.report);
    EXPECT_EQ(Sim::screenRow(0), "l" + std::string(78, 'q') + "k");
    EXPECT_EQ(Sim::screenRow(2), "m" + std::string(78, 'q') + "j");
    EXPECT_EQ(ConsoleModel::cell(1, 0).ch, 'x');
    EXPECT_EQ(ConsoleModel::cell(1, 79).ch, 'x');
}

const RepaintCase kRepaintCases[] = {
    {"Enter", "\r", false, false, ""},
    {"EnterAfterMenu", "\r", true, false, ""},
    {"UnboundTypedAheadOfEnter", "z\r", false, false, ""},
    {"Status", "?\x1b", false, false, ""},
    {"StatusAfterMenu", "?\x1b", true, false, ""},
    {"Duplex", "f\r", false, true, "Full Duplex   "},
    {"DuplexAfterMenu", "fh\r", true, true, "Half Duplex   "},
    {"Linefeeds", "m\r", false, true, "Linefeeds Disabled   "},
    {"TransferMode", "nk\r", false, true, "KERMIT            "},
    {"TransferModeAfterMenu", "n\r", true, true, "SOLVAR - CRC      "},
    {"Parity", "v\r", false, true, "No Parity     "},
    {"TerminalType", "i\r", true, true, "Terminal Type is VT102     "},
    {"Baud", "b2400\r", false, true, "2400 baud     "},
    {"Disconnect", "x", false, true, "Disconnect  "},
    {"LineBreakAfterMenu", "-", true, true, "*LINE BREAK*  "},
    {"CommandKeySent", "\x1b", false, true, "OVIK command key sent  "},
    {"StopCapture", "s", true, true, "Not collecting text!  "},
    {"StartCaptureGivenUp", "c\r", false, false, ""},
    {"ListDirectory", "y\r\x1b", false, false, ""},
    {"TypeFileGivenUp", "w\r", true, false, ""},
    {"ReceiveGivenUp", "r\r", false, false, ""},
    {"TransmitGivenUpAfterMenu", "t\r", true, false, ""},
    {"ClearScreen", "!", false, true, "Screen Cleared  "},
    {"ClearScreenAfterMenu", "!", true, true, "Screen Cleared  "},
};

INSTANTIATE_TEST_SUITE_P(Commands, RepaintTest, ::testing::ValuesIn(kRepaintCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The mode question names the keys the design's row has no room for on a
// second row: in the message frame made one row deeper, or inside the
// menu's frame when the menu is up.  Leaving gives both back (above).
TEST_F(CommandTest, TransferModeNamesTheNewKeysOnASecondRow) {
    const std::string more = "Y)modem Z)modem  1)K blocks  G) YMODEM-g";
    for (bool afterMenu : {false, true}) {
        SCOPED_TRACE(afterMenu ? "after the menu" : "at the prompt");
        FillRemoteScreen();
        Settings.transferMode = 1;
        Settings.useCrc = 1;
        const uint64_t at = Sim::ticks() + (afterMenu ? 300 : 1);
        Sim::pushKeyAt(at, 'n');
        Sim::pushKeyAt(at + 10, '\r');
        std::vector<std::string> rows;
        Sim::setTickHook([&] {
            if (Sim::ticks() == at + 5) {
                for (int row = 0; row < 4; ++row) rows.push_back(Sim::screenRow(row));
            }
        });
        CommandPrompt();
        Sim::setTickHook(nullptr);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[1], "x  SOLVAR - CRC   :  A)scii S)olvar M)odem7 X)modem K)ermit  C)hksum/CRC :     x");
        EXPECT_EQ(rows[2], "x" + std::string(20, ' ') + more + std::string(58 - more.size(), ' ') + "x");
        if (afterMenu) {
            EXPECT_NE(rows[3].find("FILE TRANSFER"), std::string::npos) << rows[3];
        } else {
            EXPECT_EQ(rows[3], "m" + std::string(78, 'q') + "j");
        }
        EXPECT_TRUE(ScreenMatchesBuffer(3, 23));
        EXPECT_EQ(Sim::screenRow(2), "m" + std::string(78, 'q') + "j");
    }
}

// ---- quit ----

TEST_F(CommandTest, QuitEndsWithCodeZeroAndGivesTheMachineBack) {
    FillRemoteScreen();
    size_t hangUpWrites = Sim::modemControlWrites().size();
    int lineRequests = Sim::lineParameterRequests();
    ASSERT_EQ(Platform::getVector(Platform::kTickVector), &TickClock::onTick);
    ASSERT_FALSE(Sim::breakCheck());  // switched off for the run
    Sim::pushKey('q');
    int code = Sim::runUntilExit([] { CommandPrompt(); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Sim::breakCheck());
    EXPECT_NE(Platform::getVector(Platform::kTickVector), &TickClock::onTick);
    int32_t age = MessageLine::age;
    Sim::advance(60);
    EXPECT_EQ(MessageLine::age, age);  // the clock no longer drives the Tickers
    // The call stays up: no hang-up, no new line settings.
    EXPECT_EQ(Sim::modemControlWrites().size(), hangUpWrites);
    EXPECT_EQ(Sim::lineParameterRequests(), lineRequests);
    EXPECT_EQ(Sim::lineWritten(), "");
    EXPECT_EQ(ScreenAt(1, 1, 20), "  Returning to DOS  ");
    EXPECT_TRUE(ScreenMatchesBuffer(3, 22));
    EXPECT_EQ(Sim::screenRow(23), std::string(80, ' '));
    EXPECT_EQ(ConsoleModel::cursorRow(), 22);
    EXPECT_EQ(ConsoleModel::cursorCol(), 0);
}

TEST_F(CommandTest, QuitWhileCapturingWritesTheFileOut) {
    Sim::pushKeys("talk.txt\r");
    StartCapture();
    ASSERT_TRUE(Capturing);
    ShowReceived("captured words\r\n");
    Sim::pushKeys("Q");
    EXPECT_EQ(Sim::runUntilExit([] { CommandPrompt(); }), 0);
    EXPECT_FALSE(Capturing);
    int handle = Dos::open("talk.txt", Dos::kRead);
    ASSERT_GE(handle, 0);
    char data[64] = {};
    int n = Dos::read(handle, data, sizeof data - 1);
    Dos::close(handle);
    EXPECT_EQ(std::string(data, n > 0 ? n : 0), "captured words\r\n");
}

}  // namespace
