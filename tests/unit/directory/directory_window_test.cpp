// The D command's window: the entries listed, the choice moved by arrows or
// picked by number, Enter opening the line with the entry's settings, the
// cancel key leaving, a bad file told in the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_prompt.h"
#include "core/settings.h"
#include "directory/dialer.h"
#include "directory/directory_window.h"
#include "platform/console_model.h"
#include "platform/keys.h"
#include "platform/sim/sim.h"
#include "support/program.h"

namespace {

// Drives the directory window from a simulated keyboard and checks the screen rows, the lines
// opened and the settings that result. A test queues its keys first and then calls
// DirectoryCommand(), which takes them from the queue and returns once the window has closed. The
// fixture starts the program and supplies twenty entries, e1 to e20, which a test may replace
// before the call. Settings and Dialer::dialed are globals that the tests set and read directly.
std::string Row(int row) { return Sim::screenRow(row); }

class WindowTest : public ::testing::Test {
protected:
    // The directory text is set after StartProgram(), so the window can list it only if
    // DirectoryCommand() reads the file when it is called.
    void SetUp() override {
        Sim::reset();
        Sim::setTickLimit(200000);
        StartProgram();
        std::string text;
        for (int i = 1; i <= 20; ++i) {
            text += "[e" + std::to_string(i) + "]\nline = exec:host" + std::to_string(i) + "\n";
            // e2 alone carries options, so opening another entry shows what happens to settings
            // that an entry leaves out.
            if (i == 2) text += "baud = 57600\nframing = 7E1\nmode = kermit\ndescription = the second\n";
        }
        Sim::setPhoneDirectory(text, "/home/me/.config/vastrel/Vastrel.P");
    }
};

TEST_F(WindowTest, TheWindowListsTheEntries) {
    Sim::pushKey(27);
    DirectoryCommand();
    EXPECT_EQ(Row(2).substr(2, 69), "  #  NAME           LINE OR NUMBER                 SPEED  DESCRIPTION");
    EXPECT_EQ(Row(3).substr(2, 34), "  1  e1             exec:host1    ");
    EXPECT_EQ(Row(4).substr(2, 76),
              "  2  e2             exec:host2                     57600  the second        ");
    // An entry's row is its number plus 2, below the heading on row 2: e13 stands on row 15.
    EXPECT_EQ(Row(15).substr(2, 20), " 13  e13            ");
    EXPECT_TRUE(Sim::linesOpened().empty()) << "the cancel key opens nothing";
}

struct Pick {
    const char* what;
    std::vector<int> keys;  // a key, or 1000 + scan code for an extended key
    const char* opened;
};

TEST_F(WindowTest, ArrowsOrANumberPickTheLineEnterOpens) {
    const Pick cases[] = {
        {"Enter at once", {13}, "exec:host1"},
        {"down twice, up once", {1000 + Keys::kScanDown, 1000 + Keys::kScanDown, 1000 + Keys::kScanUp, 13},
         "exec:host2"},
        {"up at the top stays", {1000 + Keys::kScanUp, 13}, "exec:host1"},
        {"a number", {'7', 13}, "exec:host7"},
        {"two digits", {'1', '7', 13}, "exec:host17"},
        {"a number past the last starts again", {'2', '9', 13}, "exec:host9"},
        {"end, past the window", {1000 + Keys::kScanEnd, 13}, "exec:host20"},
        {"page down", {1000 + Keys::kScanPageDown, 13}, "exec:host14"},
    };
    // The choice starts at the first entry on each call: the page down case follows one that
    // closed on e20, yet it lands on e14, 13 below e1.
    for (const Pick& c : cases) {
        SCOPED_TRACE(c.what);
        // The record of opened lines grows from case to case, so each case is measured from its
        // own start.
        size_t before = Sim::linesOpened().size();
        for (int k : c.keys) {
            if (k >= 1000) Sim::pushExtended(k - 1000);
            else Sim::pushKey(k);
        }
        DirectoryCommand();
        ASSERT_EQ(Sim::linesOpened().size(), before + 1);
        EXPECT_EQ(Sim::linesOpened().back(), c.opened);
    }
}

TEST_F(WindowTest, TheEntrysSettingsGoToTheLine) {
    Sim::pushExtended(Keys::kScanDown);
    Sim::pushKey(13);
    DirectoryCommand();
    EXPECT_EQ(Sim::linesOpened().back(), "exec:host2");
    Sim::LineFraming f = Sim::lineFraming();
    EXPECT_EQ(f.rate, 57600u);
    EXPECT_EQ(f.dataBits, 7);
    EXPECT_EQ(f.parity, 2);
    // 5 is the value that "mode = kermit" gives, as parity 2 above is the E of 7E1.
    EXPECT_EQ(Settings.transferMode, 5);
    EXPECT_EQ(Row(1).substr(3, 19), "e2: line exec:host2");
}

// One entry's settings do not stay for the next one picked; what was changed
// by hand after the first was opened stays.
TEST_F(WindowTest, TheNextEntryDoesNotKeepTheLastOnesSettings) {
    // Taken before an entry is opened, so these are the values that e3 and e4, which have no
    // options, must bring back.
    const SettingsRecord start = Settings;
    Sim::pushKey('2');
    Sim::pushKey(13);
    DirectoryCommand();
    ASSERT_EQ(Settings.transferMode, 5);
    Settings.halfDuplex = 1;  // by hand, as a command would
    Sim::pushKey('3');
    Sim::pushKey(13);
    DirectoryCommand();
    EXPECT_EQ(Sim::linesOpened().back(), "exec:host3");
    Sim::LineFraming f = Sim::lineFraming();
    EXPECT_EQ(f.rate, start.baud);
    EXPECT_EQ(f.dataBits, 8);
    EXPECT_EQ(f.parity, 0);
    EXPECT_EQ(Settings.transferMode, start.transferMode);
    EXPECT_EQ(Settings.halfDuplex, 1);

    // A setting the first entry brought and changed by hand since stays too.
    Sim::pushKey('2');
    Sim::pushKey(13);
    DirectoryCommand();
    // e2 brought 5 and the hand change makes it 3. Opening e4 must keep the 3, while the baud
    // rate, not touched by hand, returns to its starting value.
    Settings.transferMode = 3;
    Sim::pushKey('4');
    Sim::pushKey(13);
    DirectoryCommand();
    EXPECT_EQ(Settings.transferMode, 3);
    EXPECT_EQ(Sim::lineFraming().rate, start.baud);
}

TEST_F(WindowTest, AKeyThatMeansNothingBeeps) {
    unsigned long bells = ConsoleModel::bellCount();
    Sim::pushKeys("x");
    // The x does not close the window, so the cancel key must follow for DirectoryCommand() to
    // return.
    Sim::pushKey(27);
    DirectoryCommand();
    EXPECT_EQ(ConsoleModel::bellCount() - bells, 1u);
}

TEST_F(WindowTest, ABadFileIsToldNotShown) {
    Sim::setPhoneDirectory("[a]\nline = exec:x\nbaud = 12x\n", "/home/me/.config/vastrel/Vastrel.P");
    // No key is queued: the command must report the error and return without waiting for one.
    DirectoryCommand();
    EXPECT_EQ(Row(1).substr(3, 74),
              "/home/me/.config/vastrel/Vastrel.P:3: baud '12x': not a rate from 50 to 40");
    EXPECT_TRUE(Sim::linesOpened().empty());
    // A file holding just a comment is valid but empty, so it gets a message of its own, without a
    // line number.
    Sim::setPhoneDirectory("# nothing yet\n", "/d/Vastrel.P");
    DirectoryCommand();
    EXPECT_EQ(Row(1).substr(3, 26), "No entries in /d/Vastrel.P");
}

TEST_F(WindowTest, TheMenuListsTheCommandAndDOpensIt) {
    ShowMenu();
    EXPECT_EQ(Row(13).substr(1, 25), "   D ... Phone directory ");
    // The prompt takes the d, and the CR is left for the window, where it opens the first entry.
    Sim::pushKeys("d\r");
    CommandPrompt();
    EXPECT_EQ(Sim::linesOpened().back(), "exec:host1");
}

TEST_F(WindowTest, ADialedCallIsHungUpBeforeTheLineChanges) {
    // Set by hand in place of a real dial, since the entries here have no number.
    Dialer::dialed = true;
    size_t before = Sim::modemControlWrites().size();
    Sim::pushKey(13);
    DirectoryCommand();
    std::vector<uint8_t> writes = Sim::modemControlWrites();
    // Stops the test before the two indexed reads below if fewer than two control writes were
    // added.
    ASSERT_GE(writes.size(), before + 2);
    EXPECT_EQ(writes[before], 4) << "DTR dropped";
    EXPECT_EQ(writes[before + 1], 0);
    EXPECT_FALSE(Dialer::dialed);
    EXPECT_EQ(Sim::linesOpened().back(), "exec:host1");
}

TEST_F(WindowTest, ALineThatCannotOpenIsTold) {
    Sim::setLineAccepted(false);
    Sim::pushKey(13);
    DirectoryCommand();
    EXPECT_EQ(Row(1).substr(3, 13), "e1: exec:host");
    EXPECT_FALSE(Dialer::dialed);
}

}  // namespace
