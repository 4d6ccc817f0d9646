// The Y listing: rows, totals, scrolling, pause and stop; file dates.
#include <cstring>

#include "commands/command_prompt.h"
#include "files/directory_listing.h"
#include "files_fixture.h"
#include "ui/prompts.h"
#include "ui/transfer_window.h"

namespace {

using ListingTest = FilesTest;

uint16_t PackDate(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
uint16_t PackTime(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

TEST_F(ListingTest, FormatFileDateWritesDayMonthYearAndTwelveHourTime) {
    const struct {
        uint16_t date;
        uint16_t time;
        const char* shown;
    } cases[] = {
        {PackDate(1985, 11, 5), PackTime(14, 7, 58), " 5 Nov 85, 02:07p"},
        {PackDate(1986, 1, 31), PackTime(12, 30, 0), "31 Jan 86, 12:30a"},
        {PackDate(1986, 2, 1), PackTime(0, 5, 0), " 1 Feb 86, 00:05a"},
        {PackDate(1986, 12, 10), PackTime(13, 0, 0), "10 Dec 86, 01:00p"},
        {PackDate(1986, 6, 10), PackTime(23, 59, 0), "10 Jun 86, 11:59p"},
        {PackDate(1986, 0, 10), PackTime(8, 0, 0), "10 Eh? 86, 08:00a"},
        {PackDate(1986, 13, 10), PackTime(8, 0, 0), "10 Eh? 86, 08:00a"},
        {PackDate(1986, 15, 10), PackTime(8, 0, 0), "10 Eh? 86, 08:00a"},
        {PackDate(2000, 3, 1), PackTime(9, 15, 0), " 1 Mar 00, 09:15a"},
        {PackDate(2026, 12, 20), PackTime(4, 30, 0), "20 Dec 26, 04:30a"},
        {PackDate(2027, 1, 4), PackTime(9, 5, 0), " 4 Jan 27, 09:05a"},
        {PackDate(2044, 7, 4), PackTime(16, 45, 0), " 4 Jul 44, 04:45p"},
        {PackDate(2107, 12, 31), PackTime(23, 59, 0), "31 Dec 07, 11:59p"},  // the last date there is
    };
    for (const auto& c : cases) {
        FindData data{};
        data.date = c.date;
        data.time = c.time;
        Sim::consoleClear();
        FormatFileDate(&data);
        EXPECT_EQ(Sim::consoleWritten(), c.shown);
    }
}

TEST_F(ListingTest, ListsFilesAndDirectoriesWithTotalsOverTheHeader) {
    makeFile("README.TXT", std::string(10000, 'r'));
    setTime("README.TXT", 1985, 11, 5, 14, 7);
    makeFile("EMPTY.DAT", "");
    setTime("EMPTY.DAT", 1986, 2, 1, 0, 5);
    makeDir("DOCS");
    makeFile(".hidden", "secret");
    makeFile("a_rather_long_file_name.text", "12345");
    setTime("a_rather_long_file_name.text", 2000, 3, 1, 12, 30);

    openPrompt();
    Sim::pushKeys("\r");
    escapeAtContinue();
    ListDirectory();

    EXPECT_EQ(RepaintRow, 16);
    EXPECT_STREQ(AnswerLine, "*.*");
    std::vector<std::string> rows;
    for (int r = 3; r <= 6; ++r) rows.push_back(text(r));
    std::sort(rows.begin(), rows.end());
    const std::vector<std::string> expected = {
        " DOCS           <Directory>",
        " a_rather_long_file_name.text       5  1 Mar 00, 12:30a   00:01",
        " empty.dat            0  1 Feb 86, 00:05a   00:01",
        " readme.txt       10000  5 Nov 85, 02:07p   01:53",
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(text(7), "");
    EXPECT_EQ(text(2), "    1 minutes 53 seconds for 4 files, 10005 bytes at 1200 baud");
    // The frame: rows 0 and 16, sides on the list rows.
    EXPECT_EQ(row(0), "l" + std::string(78, 'q') + "k");
    EXPECT_EQ(row(16), "m" + std::string(78, 'q') + "j");
    EXPECT_EQ(row(9)[0], 'x');
    EXPECT_EQ(row(9)[79], 'x');
}

TEST_F(ListingTest, AVeryLongNameIsCutToKeepTheRowInsideTheFrame) {
    const std::string name = "a_file_name_much_longer_than_any_name_could_be_on_the_old_disks.txt";
    makeFile(name, "123");
    makeDir(name + ".d");
    openPrompt();
    Sim::pushKeys("\r");
    escapeAtContinue();
    ListDirectory();

    std::string fileRow = text(3), dirRow = text(4);
    if (fileRow.find("<Directory>") != std::string::npos) std::swap(fileRow, dirRow);
    EXPECT_EQ(fileRow.substr(0, 50), " " + name.substr(0, 40) + "       3 ");
    std::string upper = name.substr(0, 40);
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
    EXPECT_EQ(dirRow, " " + upper + " <Directory>");
    for (int r = 3; r <= 5; ++r) {
        EXPECT_EQ(row(r)[0], 'x') << r;
        EXPECT_EQ(row(r)[79], 'x') << r;
    }
    EXPECT_EQ(text(5), "");
    EXPECT_NE(text(2).find("for 2 files, 3 bytes"), std::string::npos) << text(2);
}

// On a pty or a network line the baud rate tells nothing: no time is shown
// until a transfer has measured the line, then the measured one.
TEST_F(ListingTest, TimesOnALineNotPacedComeFromAMeasurement) {
    makeFile("BIG.DAT", std::string(10000, 'b'));
    Sim::setLineReliable(true);
    Settings.transferMode = 3;
    escapeAtContinue();
    openPrompt();
    Sim::pushKeys("big.dat\r");
    ListDirectory();
    EXPECT_EQ(text(3).substr(text(3).size() - 8), "   --:--");
    EXPECT_EQ(text(2), "    1 files, 10000 bytes at 1200 baud");
    // A transfer moves 50,000 bytes a second.
    TransferWindow::open();
    TransferWindow::update("F", 0, 20, 200000, "s");
    TransferWindow::update("F", 1, 20, 150000, "s");
    Sim::advance(63);
    TransferWindow::update("F", 2, 20, 100000, "s");
    openPrompt();
    Sim::pushKeys("big.dat\r");
    ListDirectory();
    EXPECT_EQ(text(3).substr(text(3).size() - 8), "   00:01");
    EXPECT_EQ(text(2).substr(0, 45), "    0 minutes 1 seconds for 1 files, 10000 by");
    Sim::setLineReliable(false);
}

TEST_F(ListingTest, TimesFollowTheBaudRateAndTheTransferMode) {
    makeFile("BIG.DAT", std::string(10000, 'b'));
    const struct {
        uint16_t baud;
        uint16_t mode;
        uint16_t kermitPacket;  // 94 with one window slot: the classic link
        const char* rowTime;
        const char* totals;
    } cases[] = {
        {1200, 3, 94, "01:53", "    1 minutes 53 seconds for 1 files, 10000 bytes at 1200 baud"},
        {1200, 5, 94, "04:44", "    4 minutes 44 seconds for 1 files, 10000 bytes at 1200 baud"},
        {1200, 5, 9024, "01:43", "    1 minutes 43 seconds for 1 files, 10000 bytes at 1200 baud"},
        {9600, 1, 94, "00:36", "    0 minutes 36 seconds for 1 files, 10000 bytes at 9600 baud"},
    };
    escapeAtContinue();
    for (const auto& c : cases) {
        Settings.baud = c.baud;
        Settings.transferMode = c.mode;
        Settings.kermitPacketLength = c.kermitPacket;
        Settings.kermitWindow = c.kermitPacket == 94 ? 1 : 31;
        openPrompt();
        Sim::pushKeys("big.dat\r");
        ListDirectory();
        EXPECT_EQ(text(3).substr(text(3).size() - 5), c.rowTime) << c.baud << " " << c.mode;
        EXPECT_EQ(text(2).substr(0, std::strlen(c.totals)), c.totals);
    }
}

TEST_F(ListingTest, NamesDifferingOnlyInCaseAreShownAsTheDiskHoldsThem) {
    makeFile("NOTES.TXT", "1");
    makeFile("notes.txt", "22");
    makeFile("Notes.Txt", "333");
    makeFile("Other.Txt", "4444");
    makeDir("Docs");
    openPrompt();
    Sim::pushKeys("*.*\r");
    escapeAtContinue();
    ListDirectory();
    std::set<std::string> rows;
    for (int r = 3; r <= 7; ++r) rows.insert(text(r).substr(0, 15));
    EXPECT_EQ(rows, (std::set<std::string>{" NOTES.TXT     ", " notes.txt     ", " Notes.Txt     ",
                                           " other.txt     ", " DOCS          "}));
    EXPECT_NE(text(2).find("for 5 files, 10 bytes"), std::string::npos) << text(2);
}

TEST_F(ListingTest, ControlBytesInANameAreShownNotObeyed) {
    makeFile("evil\x1b[2J\n.txt", "x");
    openPrompt();
    Sim::consoleClear();
    Sim::pushKeys("*.*\r");
    escapeAtContinue();
    ListDirectory();
    EXPECT_EQ(text(3).substr(0, 16), " evil^[[2j^J.txt");
    EXPECT_EQ(Sim::consoleWritten().find("evil\x1b"), std::string::npos);
    EXPECT_EQ(row(16), "m" + std::string(78, 'q') + "j");
}

TEST_F(ListingTest, SeveralWordsAndADirectoryListOneAfterTheOther) {
    makeFile("ONE.TXT", "1");
    makeFile("TWO.DOC", "22");
    makeDir("DOCS");
    makeFile("DOCS/GUIDE.TXT", "333");
    makeDir("DOCS/SUB");

    openPrompt();
    Sim::pushKeys("*.txt, docs\r");
    escapeAtContinue();
    ListDirectory();

    EXPECT_EQ(text(3).substr(0, 15), " one.txt       ");
    // Directory order within DOCS is the platform's.
    std::string dirRow = text(4), fileRow = text(5);
    if (dirRow.find("<Directory>") == std::string::npos) std::swap(dirRow, fileRow);
    EXPECT_EQ(dirRow, " SUB            <Directory>");
    EXPECT_EQ(fileRow.substr(0, 24), " guide.txt            3 ");
    EXPECT_EQ(text(6), "");
    EXPECT_NE(text(2).find("for 3 files, 4 bytes at 1200 baud"), std::string::npos) << text(2);
}

// Patterns written the host's way list their files; a place outside the
// drives is named with the reason.
TEST_F(ListingTest, HostPathsListAndAPlaceOutsideSaysWhy) {
    makeDir("Sub");
    makeFile("Sub/inner.txt", "12");
    const struct {
        std::string typed;
        int row;
        std::string shown;
    } cases[] = {
        {"sub/", 3, " inner.txt            2 "},
        {drive + "/sub/*.txt", 3, " inner.txt            2 "},
        {"/etc/*.conf", 9, " No files matching '/etc/*.conf': outside the drives "},
    };
    for (const auto& c : cases) {
        openPrompt();
        Sim::pushKeys(c.typed + "\r");
        escapeAtContinue();
        ListDirectory();
        EXPECT_NE(row(c.row).find(c.shown), std::string::npos) << c.typed << ": " << row(c.row);
    }
}

TEST_F(ListingTest, NothingMatchingKeepsTheHeaderAndNamesTheLastPattern) {
    makeFile("ONE.TXT", "1");
    makeDir("EMPTY");
    openPrompt();
    Sim::pushKeys("*.xyz empty\r");
    escapeAtContinue();
    ListDirectory();

    EXPECT_EQ(text(2), " FILENAME          SIZE     UPDATED ON      TRANSFER TIME");
    EXPECT_EQ(row(9).substr(25, 31), " No files matching 'empty\\*.*' ");
    for (int r = 3; r <= 15; ++r) {
        if (r != 9) {
            EXPECT_EQ(text(r), "") << r;
        }
    }
}

// Makes n files and returns the list rows the listing shows for them, in
// the order the search gives them.
class ScrollTest : public FilesTest {
protected:
    std::vector<std::string> makeFiles(int n) {
        for (int i = 1; i <= n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%02d.TXT", i);
            makeFile(name, std::string(i, 'x'));
        }
        std::vector<std::string> names;
        for (const auto& d : entries("*.*", Dos::kAttrDirectory)) {
            std::string lower = d.name;
            for (auto& ch : lower) ch = static_cast<char>(std::tolower(ch));
            names.push_back(" " + lower);
        }
        return names;
    }
    static std::string nameAt(int r) { return text(r).substr(0, 8); }
};

TEST_F(ScrollTest, MoreThanTwelveEntriesScrollOneRowEach) {
    for (int n : {5, 12, 13, 20}) {
        SCOPED_TRACE(n);
        clearDrive();
        const auto names = makeFiles(n);
        ASSERT_EQ(static_cast<int>(names.size()), n);
        openPrompt();
        Sim::pushKeys("\r");
        escapeAtContinue();
        ListDirectory();

        // After the 13th entry the newest stays on row 14 and row 15 is empty.
        const int first = std::max(0, n - 12);
        for (int r = 3; r <= 15; ++r) {
            const int i = first + (r - 3);
            if (i < n) {
                EXPECT_EQ(nameAt(r), names[i]) << "row " << r;
            } else {
                EXPECT_EQ(text(r), "") << "row " << r;
            }
            EXPECT_EQ(row(r)[0], 'x') << "row " << r;
            EXPECT_EQ(row(r)[79], 'x') << "row " << r;
        }
        EXPECT_NE(text(2).find("for " + std::to_string(n) + " files, " +
                               std::to_string(n * (n + 1) / 2) + " bytes"),
                  std::string::npos)
            << text(2);
    }
}

TEST_F(ScrollTest, PauseAndCancelKeys) {
    const std::string esc(1, static_cast<char>(27));
    const struct {
        std::string keys;  // typed after the answer
        int listed;        // entries in the totals
        bool paused;
    } cases[] = {
        {esc, 1, false},
        {"ab" + esc, 3, false},
        {" " + esc, 1, true},
        {"a \x13" + esc, 2, true},  // Ctrl-S does not end the pause
        {" \x13x", 6, true},        // another key resumes it
        {"qqq", 6, false},          // other keys are dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        clearDrive();
        const auto names = makeFiles(6);
        const auto found = entries("*.*", 0);
        unsigned long bytes = 0;
        for (int i = 0; i < c.listed; ++i) bytes += found[i].size;

        openPrompt();
        Sim::consoleClear();
        Sim::pushKeys("\r" + c.keys);
        escapeAtContinue();
        ListDirectory();

        EXPECT_NE(text(2).find("for " + std::to_string(c.listed) + " files, " +
                               std::to_string(bytes) + " bytes"),
                  std::string::npos)
            << text(2);
        EXPECT_EQ(nameAt(3 + c.listed - 1), names[c.listed - 1]);
        EXPECT_EQ(text(3 + c.listed), "");
        EXPECT_EQ(Sim::consoleWritten().find("*Pause*") != std::string::npos, c.paused);
        EXPECT_FALSE(Sim::keysPending());
    }
}

}  // namespace
