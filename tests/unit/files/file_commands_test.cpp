// The W, K and U commands on a temporary drive.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "commands/command_prompt.h"
#include "files/file_commands.h"
#include "files_fixture.h"
#include "ui/prompts.h"

namespace {

const std::string kEsc(1, '\x1b');

// ---- W: type a file ----

class TypeTest : public FilesTest {
protected:
    void type(const std::string& name, const std::string& keys = "") {
        openPrompt();
        Sim::pushKeys(name + "\r" + keys);
        escapeAtContinue();
        TypeFile();
    }
};

TEST_F(TypeTest, ShowsTextLinesWithTabsExpandedAndControlsDropped) {
    std::string longLine;
    std::string longStored;  // the same with CR and SUB, which do not count
    for (int i = 0; i < 200; ++i) {
        longLine += static_cast<char>('0' + i % 10);
        longStored += static_cast<char>('0' + i % 10);
        if (i % 20 == 19) longStored += "\r\x1a";
    }
    makeFile("NOTES.TXT",
             "Tab\tstop\there\r\n"
             "\x01" "Ctrl\x1a gone\x7f\x1b\r\n"
             "\xC8\xE9 bit\xA0seven\n"
             "\r\n" +
                 longStored + "\n" +
                 "after\n"
                 "last line without LF");
    type("notes.txt");

    EXPECT_GE(RepaintRow, 16);
    EXPECT_EQ(text(3), "Tab     stop    here");
    EXPECT_EQ(text(4), "Ctrl gone");
    EXPECT_EQ(text(5), "Hi bit seven");
    EXPECT_EQ(text(6), "");
    // 131 characters to a line, of which the window shows 76.
    EXPECT_EQ(text(7), longLine.substr(0, 76));
    EXPECT_EQ(text(8), longLine.substr(131, 69));
    EXPECT_EQ(text(9), "after");
    for (int r = 10; r <= 15; ++r) EXPECT_EQ(text(r), "") << r;
    for (int r = 3; r <= 15; ++r) {
        EXPECT_EQ(row(r)[0], 'x') << r;
        EXPECT_EQ(row(r)[79], 'x') << r;
    }
    EXPECT_EQ(row(16), "m" + std::string(78, 'q') + "j");
}

TEST_F(TypeTest, TabsStopAtMultiplesOfEightAndNeverPastTheFrame) {
    const struct {
        std::string line;
        std::string shown;
    } cases[] = {
        {"\tX", std::string(8, ' ') + "X"},
        {"1234567\tX", "1234567 X"},
        {"12345678\tX", "12345678        X"},
        {"a\t\tb", "a" + std::string(15, ' ') + "b"},
        {std::string(73, 'y') + "\tZ", std::string(73, 'y')},
        {std::string(75, 'y') + "\tZ", std::string(75, 'y')},
        {std::string(70, 'y') + "\tZ", std::string(70, 'y') + std::string(2, ' ') + "Z"},
    };
    std::string file;
    for (const auto& c : cases) file += c.line + "\n";
    makeFile("TABS.TXT", file);
    type("TABS.TXT");
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(text(3 + static_cast<int>(i)), cases[i].shown) << i;
        EXPECT_EQ(row(3 + static_cast<int>(i))[79], 'x') << i;
    }
}

TEST_F(TypeTest, LongFilesScrollTheListArea) {
    std::string file;
    for (int i = 1; i <= 20; ++i) file += "line " + std::to_string(i) + "\r\n";
    makeFile("LONG.TXT", file);
    type("LONG.TXT");
    for (int r = 3; r <= 14; ++r) EXPECT_EQ(text(r), "line " + std::to_string(r + 6)) << r;
    EXPECT_EQ(text(15), "");
    EXPECT_EQ(row(15)[0], 'x');
    EXPECT_EQ(row(15)[79], 'x');
}

TEST_F(TypeTest, TheCancelKeyStopsThePauseWaitsAndCtrlSIsNoResume) {
    std::string file;
    for (int i = 1; i <= 6; ++i) file += "line " + std::to_string(i) + "\n";
    const struct {
        std::string keys;
        int shown;
    } cases[] = {
        {kEsc, 0},
        {"ab" + kEsc, 2},
        {" \x13" + kEsc, 0},
        {"a \x13z", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        clearDrive();
        makeFile("SIX.TXT", file);
        Sim::consoleClear();
        type("SIX.TXT", c.keys);
        for (int r = 3; r < 3 + c.shown; ++r) EXPECT_EQ(text(r), "line " + std::to_string(r - 2));
        EXPECT_EQ(text(3 + c.shown), "");
        EXPECT_EQ(Sim::consoleWritten().find("*Pause*") != std::string::npos,
                  c.keys.find(' ') != std::string::npos);
        EXPECT_NE(Sim::consoleWritten().find("Type ESCape to continue: "), std::string::npos);
        EXPECT_FALSE(Sim::keysPending());
    }
}

TEST_F(TypeTest, OfNamesDifferingOnlyInCaseTheTypedOneIsShown) {
    makeFile("CASE.TXT", "upper\n");
    makeFile("case.txt", "lower\n");
    makeFile("Case.Txt", "mixed\n");
    const struct {
        const char* typed;
        const char* shown;  // nullptr: refused as ambiguous
    } cases[] = {{"case.txt", "lower"}, {"CASE.TXT", "upper"}, {"Case.Txt", "mixed"}, {"cASE.txt", nullptr}};
    for (const auto& c : cases) {
        type(c.typed);
        if (c.shown) {
            EXPECT_EQ(text(3), c.shown) << c.typed;
        } else {
            EXPECT_EQ(row(6).substr(25, 19), "Can't find CASE.TXT") << c.typed;
        }
    }
}

// Names written the host's way are found; what cannot be shown says why.
TEST_F(TypeTest, HostPathsAreFoundAndRefusalsSayWhy) {
    makeDir("Sub");
    makeFile("Sub/short.txt", "short text\n");
    const std::string outside = drive + "-outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/secret.txt") << "secret\n";
    std::filesystem::create_symlink(outside + "/secret.txt", path("LINK.TXT"));
    const struct {
        std::string typed;
        const char* shown;     // the first line shown, or
        const char* report;    // the report on row 6
    } cases[] = {
        {"sub/short.txt", "short text", nullptr},
        {drive + "/sub/short.txt", "short text", nullptr},
        {"link.txt", nullptr, "Can't find LINK.TXT: a link that leads out of the drive"},
        {"sub", nullptr, "Can't find SUB: a directory"},
        {"/etc/hostname", nullptr, "Can't find /ETC/HOSTNAME: outside the drives"},
        {"sub/none.txt", nullptr, "Can't find SUB/NONE.TXT"},
    };
    for (const auto& c : cases) {
        type(c.typed);
        if (c.shown != nullptr) {
            EXPECT_EQ(text(3), c.shown) << c.typed;
        } else {
            const std::string report = text(6);
            EXPECT_EQ(report.substr(report.find_first_not_of(' ')), c.report) << c.typed;
        }
    }
    std::filesystem::remove_all(outside);
}

TEST_F(TypeTest, AMissingFileIsNamedInUpperCase) {
    type("c:nosuch.txt");
    EXPECT_EQ(row(6).substr(25, 23), "Can't find C:NOSUCH.TXT");
    EXPECT_EQ(row(0), "l" + std::string(78, 'q') + "k");
}

TEST_F(TypeTest, AnEmptyAnswerOpensNoWindow) {
    makeFile("A.TXT", "text\n");
    RepaintRow = 3;
    openPrompt();
    Sim::consoleClear();
    Sim::pushKeys("  \r");
    TypeFile();
    EXPECT_EQ(RepaintRow, 3);
    EXPECT_EQ(text(16, 0), "");
    EXPECT_EQ(Sim::consoleWritten().find("Type ESCape"), std::string::npos);
}

// ---- K: delete files ----

class DeleteTest : public FilesTest {
protected:
    std::string deleteAnswer(const std::string& answer) {
        openPrompt();
        MessageLine::shown = false;
        Sim::pushKeys(answer + "\r");
        DeleteFiles();
        return text(1);
    }
};

TEST_F(DeleteTest, DeletesEveryOrdinaryFileMatchingAndReports) {
    makeFile("A.BAK", std::string(10, 'a'));
    makeFile("B.BAK", std::string(20, 'b'));
    makeFile("C.BAK", std::string(30, 'c'));
    makeFile("KEEP.TXT", "keep");
    makeDir("DIR.BAK");
    makeDir("DOCS");
    makeFile("DOCS/INNER.BAK", "inner");

    EXPECT_EQ(deleteAnswer("*.bak"), "Deleted 3 files (*.bak), total of 60 bytes");
    EXPECT_TRUE(MessageLine::shown);
    for (const char* gone : {"A.BAK", "B.BAK", "C.BAK"}) EXPECT_FALSE(exists(gone)) << gone;
    for (const char* kept : {"KEEP.TXT", "DIR.BAK", "DOCS/INNER.BAK"})
        EXPECT_TRUE(exists(kept)) << kept;

    EXPECT_EQ(deleteAnswer("docs\\inner.bak"), "Deleted docs\\inner.bak, 5 bytes");
    EXPECT_FALSE(exists("DOCS/INNER.BAK"));
    EXPECT_EQ(deleteAnswer("*.bak"), "No file(s) matching *.bak found");
    EXPECT_EQ(deleteAnswer("DOCS"), "No file(s) matching DOCS found");
    EXPECT_TRUE(exists("DOCS"));
    EXPECT_TRUE(exists("DIR.BAK"));
}

TEST_F(DeleteTest, EachWordIsItsOwnPatternAndTheReportCountsWhatWent) {
    makeDir("MW");
    Sim::mapDrive('D', path("MW"));
    makeFile("MW/A.BAK", "aa");
    makeFile("MW/B.BAK", "bbb");
    makeFile("MW/C.TMP", "c");
    makeFile("E.TMP", "eeee");
    makeFile("KEEP.TXT", "keep");
    // A later word is taken on its own, as the transmit command takes it:
    // *.TMP is of the current drive, not of D:.
    EXPECT_EQ(deleteAnswer("D:\\*.BAK *.TMP"), "Deleted 3 files (D:\\*.BAK *.TMP), total of 9 bytes");
    for (const char* gone : {"MW/A.BAK", "MW/B.BAK", "E.TMP"}) EXPECT_FALSE(exists(gone)) << gone;
    EXPECT_TRUE(exists("MW/C.TMP"));
    EXPECT_TRUE(exists("KEEP.TXT"));
    // A file two words match is deleted and counted once.
    EXPECT_EQ(deleteAnswer("keep.txt, *.txt"), "Deleted keep.txt *.txt, 4 bytes");
    EXPECT_EQ(deleteAnswer("none.x D:\\none.y"), "No file(s) matching none.x D:\\none.y found");
}

TEST_F(DeleteTest, NamesThatDifferOnlyInCaseAreEachDeletedOnce) {
    makeDir("CASES");
    makeFile("CASES/NOTES.TXT", "1");
    makeFile("CASES/notes.txt", "22");
    makeFile("CASES/Notes.Txt", "333");
    makeFile("CASES/other.txt", "4444");
    // The typed name is the exact one of the three: only it goes.
    EXPECT_EQ(deleteAnswer("CASES\\notes.txt"), "Deleted CASES\\notes.txt, 2 bytes");
    EXPECT_FALSE(exists("CASES/notes.txt"));
    EXPECT_TRUE(exists("CASES/NOTES.TXT"));
    EXPECT_TRUE(exists("CASES/Notes.Txt"));
    // Neither left is typed exactly: the name is ambiguous and refused.
    EXPECT_EQ(deleteAnswer("CASES\\nOTES.TXT"), "No file(s) matching CASES\\nOTES.TXT found");
    EXPECT_TRUE(exists("CASES/NOTES.TXT"));
    EXPECT_TRUE(exists("CASES/Notes.Txt"));
    EXPECT_EQ(deleteAnswer("CASES\\*.*"), "Deleted 3 files (CASES\\*.*), total of 8 bytes");
    EXPECT_TRUE(std::filesystem::is_empty(path("CASES")));
}

TEST_F(DeleteTest, AReadOnlyFileIsSkippedSilently) {
    makeFile("A.LOG", "12345");
    makeFile("LOCKED.LOG", "locked file");
    makeReadOnly("LOCKED.LOG");
    EXPECT_EQ(deleteAnswer("*.LOG"), "Deleted *.LOG, 5 bytes");
    EXPECT_TRUE(exists("LOCKED.LOG"));
    EXPECT_FALSE(exists("A.LOG"));
    EXPECT_EQ(deleteAnswer("LOCKED.LOG"), "No file(s) matching LOCKED.LOG found");
    EXPECT_EQ(content("LOCKED.LOG"), "locked file");
}

TEST_F(DeleteTest, TheCancelKeyStopsItAndWhatWasDeletedIsCounted) {
    for (int i = 1; i <= 8; ++i) makeFile("F" + std::to_string(i) + ".TMP", std::string(i, 'f'));
    const auto before = entries("*.TMP", 0);
    // The cancel key comes once three files are gone.
    bool pushed = false;
    Sim::setLookHook([&] {
        int left = 0;
        for (const auto& d : before) left += exists(d.name);
        if (!pushed && left == 5) {
            Sim::pushKey(Settings.cancelKey);
            pushed = true;
        }
    });
    const std::string report = deleteAnswer("*.TMP");

    unsigned deleted = 0;
    unsigned long bytes = 0;
    bool gapSeen = false;
    for (const auto& d : before) {
        if (exists(d.name)) {
            gapSeen = true;
        } else {
            EXPECT_FALSE(gapSeen) << "files deleted out of search order";
            ++deleted;
            bytes += d.size;
        }
    }
    EXPECT_TRUE(pushed);
    EXPECT_GE(deleted, 3u);
    EXPECT_LT(deleted, 8u);
    EXPECT_EQ(report, "Deleted " + std::to_string(deleted) + " files (*.TMP), total of " +
                          std::to_string(bytes) + " bytes");
}

TEST_F(DeleteTest, TheCancelKeyAlreadyWaitingDeletesNothing) {
    makeFile("A.TMP", "a");
    openPrompt();
    Sim::pushKeys("*.TMP\r" + kEsc);
    DeleteFiles();
    EXPECT_EQ(text(1), "No file(s) matching *.TMP found");
    EXPECT_TRUE(exists("A.TMP"));

    // Any other key is dropped and the deleting goes on.
    Sim::pushKeys("*.TMP\rq");
    openPrompt();
    DeleteFiles();
    EXPECT_EQ(text(1), "Deleted *.TMP, 1 bytes");
    EXPECT_FALSE(Sim::keysPending());
}

TEST_F(DeleteTest, AnEmptyAnswerDoesNothing) {
    makeFile("A.TMP", "a");
    openPrompt();
    MessageLine::shown = false;
    Sim::pushKeys("\r");
    DeleteFiles();
    EXPECT_FALSE(MessageLine::shown);
    EXPECT_TRUE(exists("A.TMP"));
}

// ---- U: rename a file ----

class RenameTest : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        makeFile("OLD.TXT", "old content");
        makeFile("OTHER.TXT", "other content");
        makeDir("DOCS");
    }
    std::string rename(const std::string& keys) {
        openPrompt();
        MessageLine::shown = false;
        Sim::pushKeys(keys);
        RenameFile();
        EXPECT_EQ(row(1)[0], 'x');
        EXPECT_EQ(row(1)[79], 'x');
        return text(1);
    }
};

TEST_F(RenameTest, RenamesWithinAndAcrossDirectoriesOfTheDrive) {
    EXPECT_EQ(rename("old.txt new.txt\r"), "old.txt now named new.txt");
    EXPECT_TRUE(MessageLine::shown);
    // The new name is made as typed.
    EXPECT_FALSE(exists("OLD.TXT"));
    EXPECT_EQ(content("new.txt"), "old content");

    EXPECT_EQ(rename("new.txt,docs\\moved.txt\r"), "new.txt now named docs\\moved.txt");
    EXPECT_EQ(content("DOCS/moved.txt"), "old content");
    EXPECT_FALSE(exists("new.txt"));
}

TEST_F(RenameTest, RefusalsEndWithABell) {
    const struct {
        const char* answer;
        const char* report;
    } cases[] = {
        {"old.txt other.txt", "Cannot rename old.txt to other.txt"},
        {"missing.txt any.txt", "Cannot rename missing.txt to any.txt"},
        {"old.txt q:old.txt", "Cannot rename old.txt to q:old.txt"},
    };
    for (const auto& c : cases) {
        const unsigned long bells = ConsoleModel::bellCount();
        Sim::consoleClear();
        EXPECT_EQ(rename(std::string(c.answer) + "\r"), c.report);
        EXPECT_NE(Sim::consoleWritten().find(std::string(c.report) + "\a"), std::string::npos);
        EXPECT_EQ(ConsoleModel::bellCount(), bells + 1);
    }
    EXPECT_EQ(content("OLD.TXT"), "old content");
    EXPECT_EQ(content("OTHER.TXT"), "other content");
}

TEST_F(RenameTest, OneWordAsksForTheNewName) {
    Sim::consoleClear();
    EXPECT_EQ(rename("old.txt\rfresh.txt\r"), "old.txt now named fresh.txt");
    EXPECT_NE(Sim::consoleWritten().find("Rename old.txt to: "), std::string::npos);
    EXPECT_EQ(content("fresh.txt"), "old content");

    // Ctrl-R at the second prompt retypes the old name for editing.
    EXPECT_EQ(rename("fresh.txt\r\x12\b\b\bdoc\r"), "fresh.txt now named fresh.doc");
    EXPECT_EQ(content("fresh.doc"), "old content");
}

TEST_F(RenameTest, AnEmptySecondAnswerCancels) {
    openPrompt();
    Sim::pushKeys("old.txt\r\r");
    RenameFile();
    EXPECT_FALSE(MessageLine::shown);
    EXPECT_EQ(content("OLD.TXT"), "old content");
    EXPECT_EQ(text(1), "Rename old.txt to:");
}

}  // namespace
