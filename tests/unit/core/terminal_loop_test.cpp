#include <gtest/gtest.h>
#include "machine/console.h"
#include <vector>

#include <functional>
#include <string>

#include "capture/capture.h"
#include "machine/tick_clock.h"
#include "platform/platform.h"
#include "core/settings.h"
#include "core/terminal_loop.h"
#include "machine/comm_port.h"
#include "platform/console_model.h"
#include "platform/keys.h"
#include "platform/sim/sim.h"
#include "support/program.h"
#include "screen/screen.h"
#include "screen/terminal.h"

namespace {

TEST(Parity, TableOverEverySetting) {
    struct Case {
        uint8_t ch;
        uint8_t sent[8];  // by parity 0..7
    };
    const Case cases[] = {
        {'A', {65, 193, 65, 65, 193, 65, 65, 65}},       // two ones
        {'C', {67, 67, 195, 67, 195, 67, 67, 67}},       // three ones
        {0xC3, {195, 67, 195, 67, 195, 195, 195, 195}},  // bit 7 set on input
        {0, {0, 128, 0, 0, 128, 0, 0, 0}},
        {127, {127, 127, 255, 127, 255, 127, 127, 127}},
        {0xFF, {255, 127, 255, 127, 255, 255, 255, 255}},
        {13, {13, 13, 141, 13, 141, 13, 13, 13}},
    };
    for (const Case& c : cases) {
        for (uint16_t p = 0; p < 8; ++p) {
            EXPECT_EQ(ApplyParity(c.ch, p), c.sent[p]) << int(c.ch) << " parity " << p;
            // Only the low three bits choose the rule.
            EXPECT_EQ(ApplyParity(c.ch, static_cast<uint16_t>(p + 8)), c.sent[p]);
        }
    }
}

TEST(Parity, EveryByteGetsTheRightNumberOfOnes) {
    for (int ch = 0; ch < 256; ++ch) {
        EXPECT_EQ(__builtin_popcount(ApplyParity(static_cast<uint8_t>(ch), 1)) % 2, 1) << ch;
        EXPECT_EQ(__builtin_popcount(ApplyParity(static_cast<uint8_t>(ch), 2)) % 2, 0) << ch;
        EXPECT_EQ(ApplyParity(static_cast<uint8_t>(ch), 1) & 0x7F, ch & 0x7F);
    }
}

class LoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        StartProgram();
    }
    // Runs passes until tick `until`.
    static void runUntilTick(uint64_t until) {
        while (Sim::ticks() < until) TerminalPass();
    }
};

TEST_F(LoopTest, TypedKeysGoOutWithParityEchoAndLineFeeds) {
    struct Case {
        uint16_t parity, halfDuplex, linefeeds;
        std::string keys;
        std::string sent;
        std::string shown;  // ScreenBuffer status row after the keys
    };
    const Case cases[] = {
        {0, 0, 0, "hi\r", "hi\r", ""},
        {2, 0, 0, "AC", "A\xc3", ""},
        {3, 0, 0, "\xe1", "a", ""},
        {4, 0, 0, "a", "\xe1", ""},
        {0, 1, 0, "ok", "ok", "ok"},
        {2, 1, 1, "x\r", "x\x8d\n", ""},
        {0, 0, 1, "\r", "\r\n", ""},
    };
    for (const Case& c : cases) {
        Settings.parity = c.parity;
        Settings.halfDuplex = c.halfDuplex;
        Settings.linefeeds = c.linefeeds;
        ScreenBuffer::reset();
        Sim::lineTake();
        Sim::pushKeys(c.keys);
        RunUntilQuiet();
        EXPECT_EQ(Sim::lineTake(), c.sent) << c.keys;
        EXPECT_EQ(BufferRowText(23), c.shown) << c.keys;
    }
}

TEST_F(LoopTest, HalfDuplexCrLfMovesTheCursorDown) {
    Settings.halfDuplex = 1;
    Settings.linefeeds = 1;
    Sim::pushKeys("ab\r");
    RunUntilQuiet();
    EXPECT_EQ(BufferRowText(22), "ab");
    EXPECT_EQ(ScreenBuffer::row, 23);
    EXPECT_EQ(ScreenBuffer::col, 0);
}

// While received text keeps the loop busy, the keyboard is still looked at
// on every pass, so that a key (a Ctrl-C into a flood) goes out at once; on
// a quiet line a key goes out in the pass it comes.
TEST_F(LoopTest, KeyboardIsLookedAtEveryPassWhileTextArrives) {
    MessageLine::shown = false;
    Sim::lineSend(std::string(1000, '.'));
    RunPasses(2);
    // Virtual time stands still while the loop is busy: the keyboard was
    // looked at no time ago.
    keyPollTimer.store(0);
    Sim::pushKeys("ab");
    TerminalPass();
    EXPECT_EQ(Sim::lineTake(), "ab");
    EXPECT_NE(ReceiveRing::ready(), 0) << "the text still flows";
    EXPECT_EQ(keyPollTimer.load(), 0);

    RunUntilQuiet();
    RunPasses(3);
    uint64_t start = Sim::ticks();
    Sim::pushKeys("c");
    TerminalPass();
    EXPECT_EQ(Sim::lineTake(), "c");
    EXPECT_EQ(Sim::ticks(), start);
}

// A pass that moves nothing sleeps, on the real platform, until the first
// thing the loop waits on the time for is due: the message line's age (and a
// held report's 3 s), capture's write to disk, a line report held back for a
// fresh message; with none of them only input ends the sleep.
TEST_F(LoopTest, AnIdlePassSleepsUntilWhatTheLoopWaitsForIsDue) {
    RunUntilQuiet();
    struct Case {
        const char* what;
        std::function<void()> set;
        int32_t ticks;
    };
    const Case cases[] = {
        {"nothing waits", [] { MessageLine::shown = false; }, Platform::kNoTickLimit},
        {"a fresh message", [] { MessageLine::show("x"); MessageLine::release(); }, 500},
        {"a message near its end", [] { MessageLine::shown = true; MessageLine::age.store(7990); }, 1},
        {"the banner", [] { MessageLine::shown = true; MessageLine::age.store(-30000); }, 2375},
        {"a held report past its age",
         [] {
             MessageLine::shown = true;
             MessageLine::age.store(7000);
             MessageLine::hold(3);
         },
         188},
        {"capture waiting on a quiet line",
         [] {
             MessageLine::shown = false;
             Capturing = true;
             CaptureBuffer::fill = 10;
             CaptureBuffer::firstWaiting = TickClock::uptime.load();
             CommPort::quietTime.store(0);
         },
         126},
        {"a line report held back", [] {
             MessageLine::show("x");
             MessageLine::release();
             Sim::setLineGone("hung up");
         },
         50},
    };
    for (const Case& c : cases) {
        c.set();
        TerminalPass();
        EXPECT_EQ(Sim::lastIdleLimit(), c.ticks) << c.what;
        Capturing = false;
        CaptureBuffer::fill = 0;
    }
}

// A paste: every waiting key goes out in one look, in order; the command key
// inside it opens the prompt where it comes, and what follows it is the
// prompt's.
TEST_F(LoopTest, APasteGoesOutInOneLookAndTheCommandKeyStopsItWhereItComes) {
    std::string paste;
    for (int i = 0; i < 3000; ++i) paste += static_cast<char>('a' + i % 26);
    Sim::pushKeys(paste);
    uint64_t start = Sim::ticks();
    TerminalPass();
    EXPECT_EQ(Sim::ticks(), start);
    EXPECT_TRUE(Sim::lineTake() == paste);

    // ESC at the prompt sends one ESC; the keys after it go out again.
    Sim::pushKeys("abc\x1b\x1b" "def");
    RunUntilQuiet();
    EXPECT_EQ(Sim::lineTake(), "abc\x1b" "def");
}

TEST_F(LoopTest, CommandKeyOpensThePromptAndIsNotSent) {
    // ESC opens the prompt; ESC typed at the prompt goes to the line.
    Sim::pushKeys("\x1b\x1b");
    RunUntilQuiet();
    EXPECT_EQ(Sim::lineTake(), "\x1b");
    // The banner frame went away when the prompt opened.
    EXPECT_EQ(Sim::screenText().find("Type ESCape for Menu"), std::string::npos);
    EXPECT_EQ(MessageLine::age.load() < 1000, true);
}

TEST_F(LoopTest, PatchedCommandKeyLeavesEscapeForTheLine) {
    Settings.commandKey = 29;
    Sim::pushKeys("\x1b");
    RunUntilQuiet();
    EXPECT_EQ(Sim::lineTake(), "\x1b");
    Sim::pushKeys("\x1d\x1d");
    RunUntilQuiet();
    EXPECT_EQ(Sim::lineTake(), "\x1d");
}

TEST_F(LoopTest, BurstOfHundredIsShownInTwentyPasses) {
    std::string burst;
    for (int i = 0; i < 100; ++i) burst += static_cast<char>('a' + i % 26);
    Sim::lineSend(burst);
    for (int pass = 1; pass <= 20; ++pass) {
        TerminalPass();
        int shown = 5 * pass;
        // The 80th character leaves the cursor in the last column until the 81st.
        EXPECT_EQ(ScreenBuffer::col, shown == 80 ? 79 : shown % 80) << pass;
    }
    EXPECT_EQ(ReceiveRing::ready(), 0);
    EXPECT_EQ(BufferRowText(22) + BufferRowText(23), burst);
}

TEST_F(LoopTest, BannerStaysThirtyEightSecondsOfQuietLine) {
    uint64_t start = Sim::ticks();
    // -30000 to 8000 is 38000 ms: 2375 ticks.
    runUntilTick(start + 2374);
    EXPECT_TRUE(MessageLine::shown);
    EXPECT_NE(Sim::screenRow(1).find("Type ESCape for Menu"), std::string::npos);
    runUntilTick(start + 2377);
    EXPECT_FALSE(MessageLine::shown);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(Sim::screenRow(r), std::string(80, ' ')) << r;
}

TEST_F(LoopTest, MessageAgesOutAfterEightSeconds) {
    MessageLine::show("Captured");
    uint64_t start = Sim::ticks();
    runUntilTick(start + 499);  // 7984 ms
    EXPECT_TRUE(MessageLine::shown);
    runUntilTick(start + 502);
    EXPECT_FALSE(MessageLine::shown);
    EXPECT_EQ(Sim::screenRow(1), std::string(80, ' '));
}

TEST_F(LoopTest, EachCharacterAddsHalfASecondToTheMessage) {
    struct Case {
        int received;
        std::string typed;
    };
    for (Case c : {Case{15, ""}, Case{0, "abc"}, Case{7, "xy"}}) {
        MessageLine::show("Captured");
        uint64_t start = Sim::ticks();
        Sim::lineSend(std::string(c.received, '.'));
        Sim::pushKeys(c.typed);
        RunUntilQuiet();
        int32_t chars = c.received + static_cast<int32_t>(c.typed.size());
        int32_t elapsed = static_cast<int32_t>(Sim::ticks() - start) * 16;
        EXPECT_EQ(MessageLine::age.load(), 500 * chars + elapsed) << c.received << " " << c.typed;
        EXPECT_TRUE(MessageLine::shown);
    }
}

// Received characters age a report, but it stands at least 3 s: it is not
// taken away before it could be read.  A key ends that hold at once.
TEST_F(LoopTest, AReportStandsThreeSecondsUnlessAKeyIsPressed) {
    struct Case {
        const char* what;
        int received;         // characters right after the report
        std::string typed;    // keys right after them
        uint64_t passTicks;   // ticks of passes after that
        bool shown;
    };
    const Case cases[] = {
        {"sixteen characters within the hold", 16, "", 0, true},
        {"sixteen characters, then the hold runs out", 16, "", 3000 / 16 + 1, false},
        {"many characters within the hold", 400, "", 0, true},
        {"a typed key ends the hold", 16, "k", 0, false},
        {"no characters: the design's eight seconds", 0, "", 3000 / 16 + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim::reset();
        StartProgram();
        MessageLine::show("Disk full collecting text in LOG.TXT!");
        uint64_t start = Sim::ticks();
        Sim::lineSend(std::string(static_cast<size_t>(c.received), '.'));
        RunUntilQuiet();
        Sim::pushKeys(c.typed);
        RunUntilQuiet();
        ASSERT_LT(Sim::ticks() - start, 3000u / 16) << "the passes took the hold's time";
        runUntilTick(Sim::ticks() + c.passTicks);
        TerminalPass();
        EXPECT_EQ(MessageLine::shown, c.shown);
        bool onScreen = Sim::screenRow(1).find("Disk full") != std::string::npos;
        EXPECT_EQ(onScreen, c.shown);
    }
}

// Text that scrolls the whole screen while a report stands moves only the
// rows below it; once the report goes, the screen is the terminal's again.
TEST_F(LoopTest, TextScrollingUnderAReportKeepsItsRows) {
    TakeBannerAway();  // whose bottom row would stand below the report's
    MessageLine::show("Text collection stopped");
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\r\n";
    Sim::lineSend(text);
    RunUntilQuiet();
    EXPECT_NE(Sim::screenRow(1).find("Text collection stopped"), std::string::npos);
    EXPECT_EQ(Sim::screenRow(0)[0], 'l');  // the frame's corner
    // Below the report the console shows what the copy holds.
    for (int row = 3; row <= Settings.statusRow; ++row)
        EXPECT_EQ(Sim::screenRow(row), BufferRowPadded(row)) << "row " << row;
    EXPECT_EQ(BufferRowText(Settings.statusRow - 1), "line 39");
    runUntilTick(Sim::ticks() + 8000 / 16 + 1);
    EXPECT_FALSE(MessageLine::shown);
    for (int row = 0; row <= Settings.statusRow; ++row)
        EXPECT_EQ(Sim::screenRow(row), BufferRowPadded(row)) << "row " << row;
}

// What the remote writes on the rows a frame covers goes to the copy alone:
// the frames stay as drawn (the banner, a message, a transfer's window of
// five rows) while a login banner is written over them from the top, and the
// remote's rows appear once the frame goes.
TEST_F(LoopTest, TextForCoveredRowsWaitsBeneathTheFrame) {
    struct Case {
        const char* what;
        int bottom;  // the frame's last row
        void (*draw)();
    };
    const Case cases[] = {
        {"the start-up banner", 3, [] {}},
        {"a message", 2, [] { TakeBannerAway(); MessageLine::show("Line back: exec:sh"); }},
        {"a transfer's report window", 4, [] {
             TakeBannerAway();
             Screen::drawFrame(0, 0, 4, Settings.columns - 1);
             Screen::moveTo(1, 3);
             Console::print("All files received");
             MessageLine::shown = true;
             MessageLine::age.store(0);
             MessageLine::hold(5);  // as the loop holds a command's report
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim::reset();
        StartProgram();
        c.draw();
        ScreenBuffer::placeCursor();
        std::vector<std::string> frame;
        for (int r = 0; r <= c.bottom; ++r) frame.push_back(Sim::screenRow(r));
        Sim::lineSend("\x1b[H\x1b[2JUbuntu 24.04 LTS vm ttyS0\r\n\r\nvm login: \x1b[3;30Hmore\x1b[10;1Hrow 10");
        RunUntilQuiet();
        for (int r = 0; r <= c.bottom; ++r) EXPECT_EQ(Sim::screenRow(r), frame[static_cast<size_t>(r)]) << "row " << r;
        for (int r = c.bottom + 1; r <= Settings.statusRow; ++r)
            EXPECT_EQ(Sim::screenRow(r), BufferRowPadded(r)) << "row " << r;
        EXPECT_EQ(BufferRowText(0), "Ubuntu 24.04 LTS vm ttyS0");
        EXPECT_EQ(Sim::screenRow(9).substr(0, 6), "row 10");
        MessageLine::release();  // as a typed key would
        MessageLine::age.store(8000);
        TerminalPass();
        EXPECT_FALSE(MessageLine::shown);
        for (int r = 0; r <= Settings.statusRow; ++r) EXPECT_EQ(Sim::screenRow(r), BufferRowPadded(r)) << "row " << r;
    }
}

// Every line that leaves the top of the remote's screen goes on to the
// host's scrollback once and in order, whether a frame stands at the time
// or not, and the frame does not move.
TEST_F(LoopTest, ScrolledLinesReachTheScrollbackWhateverCoversTheScreen) {
    const struct {
        const char* what;
        bool message;
    } cases[] = {{"nothing over the screen", false}, {"a message standing", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sim::reset();
        StartProgram();
        TakeBannerAway();
        if (c.message) MessageLine::show("Disk full collecting text in LOG.TXT!");
        const std::string frameTop = Sim::screenRow(0);
        const unsigned long before = ConsoleModel::scrollCount();
        std::string text;
        for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\r\n";
        Sim::lineSend(text);
        RunUntilQuiet();
        EXPECT_EQ(MessageLine::shown, c.message);
        if (c.message) {
            EXPECT_EQ(Sim::screenRow(0), frameTop);
            // The lines wait above the screen while it stands, and go with it.
            MessageLine::release();
            MessageLine::age.store(8000);
            TerminalPass();
            EXPECT_FALSE(MessageLine::shown);
        }
        // From the last row, 60 line feeds: the 23 empty rows above it left
        // first, then lines 1 to 37; the screen holds lines 38 to 60.
        ASSERT_EQ(ConsoleModel::scrollCount() - before, 60u);
        for (unsigned long n = before + 23; n < before + 60; ++n) {
            const ConsoleModel::Cell* line = ConsoleModel::scrolledLine(n);
            ASSERT_NE(line, nullptr);
            std::string shown;
            for (int col = 0; col < 9; ++col) shown += static_cast<char>(line[col].ch);
            const std::string expected = "line " + std::to_string(n - before - 22);
            EXPECT_EQ(shown, expected + std::string(9 - expected.size(), ' ')) << "line " << n - before;
        }
        EXPECT_EQ(BufferRowText(0), "line 38");
    }
}

// The remote's hidden cursor, bracketed pastes and mouse reports are kept
// across the program's own prompt: while it is up the cursor shows and the
// host sends neither, afterwards the remote's wishes hold again.
TEST_F(LoopTest, TheRemotesHostModesStandAcrossThePrompt) {
    TakeBannerAway();
    Sim::lineSend("\x1b[?25l\x1b[?2004h\x1b[?1002h\x1b[?1006h");
    RunUntilQuiet();
    EXPECT_FALSE(ConsoleModel::cursorVisible());
    EXPECT_TRUE(ConsoleModel::bracketedPaste());
    EXPECT_EQ(ConsoleModel::mouseTracking(), 1002);
    Sim::consoleClear();
    Sim::pushKeys("\x1b\r");  // the prompt, closed with Enter
    RunUntilQuiet();
    const std::string& told = Sim::consoleWritten();
    const size_t shown = told.find("\x1b[?25h");
    ASSERT_NE(shown, std::string::npos);
    EXPECT_NE(told.find("\x1b[?2004l"), std::string::npos);
    EXPECT_NE(told.find("\x1b[?1002l"), std::string::npos);
    EXPECT_NE(told.find("\x1b[?25l", shown), std::string::npos) << "hidden again after the prompt";
    EXPECT_FALSE(ConsoleModel::cursorVisible());
    EXPECT_TRUE(ConsoleModel::bracketedPaste());
    EXPECT_EQ(ConsoleModel::mouseTracking(), 1002);
    EXPECT_TRUE(ConsoleModel::mouseSgr());
}

// A paste from the host reaches the remote bracketed when it asked for
// brackets, bare otherwise; a mouse report goes on in the encoding the
// remote asked for, and not at all when it asked for none.
TEST_F(LoopTest, PastesAndMouseReportsGoOnAsTheRemoteAsked) {
    struct Case {
        const char* what;
        const char* modes;  // what the remote sent before
        int button, col, row;
        bool release;
        std::string sent;
    };
    const Case mice[] = {
        {"no reports asked", "", 0, 10, 5, false, ""},
        {"SGR press", "\x1b[?1000h\x1b[?1006h", 0, 10, 5, false, "\x1b[<0;10;5M"},
        {"SGR release", "\x1b[?1000h\x1b[?1006h", 0, 10, 5, true, "\x1b[<0;10;5m"},
        {"normal press", "\x1b[?1000h", 1, 10, 5, false, "\x1b[M!*%"},
        {"normal release is button 3", "\x1b[?1000h", 1, 10, 5, true, "\x1b[M#*%"},
        {"normal, any motion asked", "\x1b[?1003h", 0, 80, 24, false, "\x1b[M p8"},
        {"1000 reports no motion", "\x1b[?1000h\x1b[?1006h", 32, 3, 3, false, ""},
        {"1002 does", "\x1b[?1002h\x1b[?1006h", 32, 3, 3, false, "\x1b[<32;3;3M"},
        {"reports off again", "\x1b[?1002h\x1b[?1002l", 0, 3, 3, false, ""},
        {"outside the screen", "\x1b[?1000h\x1b[?1006h", 0, 81, 3, false, ""},
    };
    for (const Case& c : mice) {
        SCOPED_TRACE(c.what);
        Sim::reset();
        StartProgram();
        Sim::lineSend(c.modes);
        RunUntilQuiet();
        Sim::lineTake();
        Sim::pushMouse(c.button, c.col, c.row, c.release);
        RunUntilQuiet();
        EXPECT_EQ(Sim::lineTake(), c.sent);
    }
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "brackets asked" : "no brackets asked");
        Sim::reset();
        StartProgram();
        Sim::lineSend(asked ? "\x1b[?2004h" : "\x1b[?2004l");
        RunUntilQuiet();
        Sim::lineTake();
        Sim::pushExtended(Keys::kScanPasteStart);
        Sim::pushKeys("ls\r");
        Sim::pushExtended(Keys::kScanPasteEnd);
        RunUntilQuiet();
        EXPECT_EQ(Sim::lineTake(), asked ? "\x1b[200~ls\r\x1b[201~" : "ls\r");
    }
}

// The console's lines taken as a host terminal would take them, when its
// kept lines are all waiting.
std::vector<std::string> Taken;
unsigned long TakenUpTo = 0;
void takeKeptLines() {
    for (; TakenUpTo < ConsoleModel::scrollCount(); ++TakenUpTo) {
        const ConsoleModel::Cell* line = ConsoleModel::scrolledLine(TakenUpTo);
        std::string text;
        for (int c = 0; line != nullptr && c < 12; ++c) text += static_cast<char>(line[c].ch);
        Taken.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    ConsoleModel::scrolledTaken(TakenUpTo);
}

// A burst of more lines than the console keeps, beneath a report that
// stands: the lines wait above the copy's screen while it stands and all
// reach the scrollback, in order, once it goes.
TEST_F(LoopTest, ALongBurstBeneathAReportReachesTheScrollbackWhole) {
    TakeBannerAway();
    ConsoleModel::setRingFullHandler(takeKeptLines);
    Taken.clear();
    TakenUpTo = ConsoleModel::scrollCount();
    MessageLine::show("Line back: /dev/ttyUSB0");
    std::string text;
    for (int i = 1; i <= 400; ++i) text += "boot " + std::to_string(i) + "\r\n";
    Sim::lineSend(text);
    RunUntilQuiet();
    EXPECT_TRUE(MessageLine::shown);
    EXPECT_EQ(Sim::screenRow(1).substr(3, 10), "Line back:");
    MessageLine::release();
    MessageLine::age.store(8000);
    TerminalPass();
    ASSERT_FALSE(MessageLine::shown);
    takeKeptLines();
    ConsoleModel::setRingFullHandler(nullptr);
    // From the last row: the 23 empty rows above it first, then boot 1 to 377.
    std::vector<std::string> expected(23, "");
    for (int i = 1; i <= 377; ++i) expected.push_back("boot " + std::to_string(i));
    EXPECT_EQ(Taken, expected);
    EXPECT_EQ(BufferRowText(0), "boot 378");
}

// A command's result (here the capture prompt's) stands like a message.
TEST_F(LoopTest, ACommandsReportStandsAgainstAFlood) {
    Sim::pushKeys("\x1b" "clog.txt\r");
    RunUntilQuiet();
    ASSERT_NE(Sim::screenRow(1).find("Now saving text in LOG.TXT"), std::string::npos);
    Sim::lineSend(std::string(2000, 'x'));
    RunUntilQuiet();
    EXPECT_TRUE(MessageLine::shown);
    EXPECT_NE(Sim::screenRow(1).find("Now saving text in LOG.TXT"), std::string::npos);
    // The report is the message frame: every row below it goes on scrolling.
    for (int row = 3; row <= Settings.statusRow; ++row)
        EXPECT_EQ(Sim::screenRow(row), BufferRowPadded(row)) << "row " << row;
}

// The host terminal resized while a command ran (a transfer, here the
// capture prompt): the next pass lays the screen out at the new size, and
// the command's report on top stands for its life all the same.
TEST_F(LoopTest, AReportStandsThroughAResizeAndTheRowsBelowTakeTheNewSize) {
    Sim::lineSend("\x1b[12;1Hremote text\x1b[24;1Hbottom");
    RunUntilQuiet();
    Sim::pushKeys("\x1b" "clog.txt\r");
    RunUntilQuiet();
    ASSERT_NE(Sim::screenRow(1).find("Now saving text in LOG.TXT"), std::string::npos);
    Sim::setConsoleSize(40, 120);
    TerminalPass();
    EXPECT_EQ(Settings.rows, 40);
    EXPECT_EQ(Settings.columns, 120);
    EXPECT_TRUE(MessageLine::shown);
    EXPECT_NE(Sim::screenRow(1).find("Now saving text in LOG.TXT"), std::string::npos);
    for (int row = 3; row <= Settings.statusRow; ++row)
        EXPECT_EQ(Sim::screenRow(row), BufferRowPadded(row)) << "row " << row;
    EXPECT_EQ(BufferRowText(11), "remote text");
    Sim::lineSend("\x1b[40;1Hnew last row");
    RunUntilQuiet();
    EXPECT_EQ(Sim::screenRow(39).substr(0, 12), "new last row");
    runUntilTick(Sim::ticks() + 8000 / 16 + 1);
    EXPECT_FALSE(MessageLine::shown);
    for (int row = 0; row <= Settings.statusRow; ++row)
        EXPECT_EQ(Sim::screenRow(row), BufferRowPadded(row)) << "row " << row;
}

TEST_F(LoopTest, NoAgingWithoutAMessage) {
    MessageLine::shown = false;
    MessageLine::age.store(0);
    uint64_t start = Sim::ticks();
    Sim::lineSend(std::string(50, 'x'));
    RunUntilQuiet();
    EXPECT_EQ(MessageLine::age.load(), static_cast<int32_t>(Sim::ticks() - start) * 16);
}

TEST_F(LoopTest, ReceivedTextAppearsOnTheConsole) {
    Sim::lineSend("\x1b[10;5Hhello\r\nworld");
    RunUntilQuiet();
    EXPECT_EQ(Sim::screenRow(9).substr(4, 5), "hello");
    EXPECT_EQ(Sim::screenRow(10).substr(0, 5), "world");
}

// A megabyte arriving at once: the ring fills to q - 2 and the rest waits in
// the driver; every byte reaches the display path, in order.
TEST_F(LoopTest, MegabyteBurstReachesTheDisplayInOrder) {
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i) {
        char line[80];
        snprintf(line, sizeof line, "%06d the quick brown fox jumps over the lazy dog\r\n", i);
        text += line;
    }
    Sim::setTickLimit(100000000);
    // No banner to take away meanwhile: the console then gets only the text.
    TakeBannerAway();
    Sim::consoleClear();
    Sim::lineSend(text);
    RunUntilQuiet(10000000);
    // Plain text goes to the console byte for byte.
    EXPECT_TRUE(Sim::consoleWritten() == text) << "console got " << Sim::consoleWritten().size() << " bytes";
}

TEST_F(LoopTest, QuietLoopIdles) {
    // A pass with nothing to do still lets time pass: no busy loop.
    uint64_t start = Sim::ticks();
    for (int i = 0; i < 10; ++i) TerminalPass();
    EXPECT_GE(Sim::ticks() - start, 10u);
}

}  // namespace

namespace {

// A line that takes nothing (the peer stopped reading): typed keys wait
// while it may still drain, then the keyboard works again: what cannot be
// sent is dropped and reported, the command key opens the prompt, and an
// answer the emulator owes the remote does not hold the loop.
TEST_F(LoopTest, ALineThatTakesNothingNeverStopsTheKeyboard) {
    MessageLine::shown = false;
    Sim::setTransmitterBusy(1 << 30);
    Sim::lineSend("\x1b[c");  // asks for an answer the line will not take
    Sim::pushKeys("ab");
    uint64_t start = Sim::ticks();
    while (Sim::keysPending()) {
        TerminalPass();
        ASSERT_LT(Sim::ticks() - start, 400u);
    }
    // The wait is bounded: 2 s of no room, then every send drops at once.
    EXPECT_GE((Sim::ticks() - start) * 16, static_cast<uint64_t>(CommPort::kStallLimit));
    EXPECT_LE((Sim::ticks() - start) * 16, static_cast<uint64_t>(CommPort::kStallLimit) + 64);
    EXPECT_EQ(Sim::lineWritten(), "");
    EXPECT_EQ(CommPort::dropped, 5u + 2u);  // the five-byte answer and the two keys
    EXPECT_NE(Sim::screenRow(1).find("Line not taking characters: 7 not sent"), std::string::npos)
        << Sim::screenRow(1);
    // The command key opens the prompt at once, and the status screen shows.
    uint64_t asked = Sim::ticks();
    Sim::consoleClear();
    Sim::pushKeys("\x1b" "?" "\x1b");
    RunUntilQuiet();
    EXPECT_LE(Sim::ticks() - asked, 3u);
    EXPECT_NE(Sim::consoleWritten().find("Cursor is at line"), std::string::npos);
    // Once the line takes bytes again, keys go out as typed.
    Sim::setTransmitterBusy(0);
    Sim::pushKeys("x");
    RunUntilQuiet();
    RunPasses(2);
    EXPECT_EQ(Sim::lineTake(), "x");
}

}  // namespace
