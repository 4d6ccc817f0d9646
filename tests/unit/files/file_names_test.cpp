// File-name words, directory names, wildcard searches and free space.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files_fixture.h"

namespace {

using FileNamesTest = FilesTest;

TEST_F(FileNamesTest, TakeNameStopsAtWordSeparators) {
    const struct {
        const char* src;
        const char* name;
    } cases[] = {
        {"A.TXT B.TXT", "A.TXT"},
        {"A.TXT,B.TXT", "A.TXT"},
        {"A.TXT+B.TXT", "A.TXT"},
        {"A.TXT\tB.TXT", "A.TXT"},
        {"A/B", "A/B"},  // the slash separates directories, as on this system
        {"B:\\DOCS\\X.TXT rest", "B:\\DOCS\\X.TXT"},
        {"/X", "/X"},
        {"/home/me/notes.txt,b", "/home/me/notes.txt"},
        {" X", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        char dest[81];
        std::memset(dest, '#', sizeof dest);
        TakeName(dest, c.src);
        EXPECT_STREQ(dest, c.name) << "from '" << c.src << "'";
    }
}

TEST_F(FileNamesTest, TheBackslashAndTheSlashSeparateDirectories) {
    EXPECT_EQ(IsPathSeparator('\\'), 1);
    EXPECT_EQ(IsPathSeparator('/'), 1);
    for (int ch : {int{':'}, int{'.'}, int{'A'}, int{' '}, 0}) EXPECT_EQ(IsPathSeparator(ch), 0) << ch;
}

TEST_F(FileNamesTest, SplitDirectoryGivesPrefixAndWhereTheNameBegins) {
    const struct {
        const char* path;
        const char* prefix;
        int nameAt;
    } cases[] = {
        {"B:\\DOCS\\*.TXT", "B:\\DOCS\\", 8},
        {"*.TXT", "", 0},
        {"B:X.TXT", "B:", 2},
        {"\\ROOT.TXT", "\\", 1},
        {"DOCS\\", "DOCS\\", 5},
        {"C:\\A\\B\\C.D", "C:\\A\\B\\", 7},
        {"DOCS/A.TXT", "DOCS/", 5},
        {"/home/me/*.txt", "/home/me/", 9},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        char prefix[81];
        std::memset(prefix, '#', sizeof prefix);
        EXPECT_EQ(SplitDirectory(prefix, c.path), c.nameAt) << c.path;
        EXPECT_STREQ(prefix, c.prefix) << c.path;
    }
}

TEST_F(FileNamesTest, ExpandDirectoryTurnsDirectoriesAndDrivesIntoPatterns) {
    makeDir("DOCS/OLD");
    makeDir("A");
    makeFile("README.TXT", "x");
    const struct {
        const char* word;
        const char* pattern;
        int expanded;
    } cases[] = {
        {"", "*.*", 1},
        {"DOCS", "DOCS\\*.*", 1},
        {"DOCS\\", "DOCS\\*.*", 1},
        {"docs", "docs\\*.*", 1},
        {"DOCS\\OLD", "DOCS\\OLD\\*.*", 1},
        {"B:", "B:\\*.*", 1},
        {"C:\\DOCS", "C:\\DOCS\\*.*", 1},
        {"*.TXT", "*.TXT", 0},
        {"README.TXT", "README.TXT", 0},
        {"NOSUCH", "NOSUCH", 0},
        {"DOCS\\*.*", "DOCS\\*.*", 0},
    };
    for (const auto& c : cases) {
        char pattern[85];
        std::strcpy(pattern, c.word);
        EXPECT_EQ(ExpandDirectory(pattern), c.expanded) << c.word;
        EXPECT_STREQ(pattern, c.pattern) << c.word;
    }

    // Written the host's way, the pattern goes on with a slash, whole paths too.
    const std::string absolute = drive + "/docs/OLD";
    for (const auto& [word, expected] : std::vector<std::pair<std::string, std::string>>{
             {"docs/old", "docs/old/*.*"}, {"docs/", "docs/*.*"}, {absolute, absolute + "/*.*"}}) {
        char pattern[4096];
        TakeName(pattern, (word + " rest").c_str());
        EXPECT_EQ(ExpandDirectory(pattern), 1) << word;
        EXPECT_EQ(std::string(pattern), expected);
    }
}

TEST_F(FileNamesTest, NamesDirectoryAsksThePlatformOnlyForPlainNames) {
    makeDir("DOCS");
    makeFile("FILE.TXT", "x");
    EXPECT_EQ(NamesDirectory("DOCS"), 1);
    EXPECT_EQ(NamesDirectory("FILE.TXT"), 0);
    EXPECT_EQ(NamesDirectory("MISSING"), 0);
    EXPECT_EQ(NamesDirectory("Q:"), 1);        // a drive, whether it exists or not
    EXPECT_EQ(NamesDirectory("MISSING\\"), 1);  // a trailing separator says so
}

TEST_F(FileNamesTest, FindFileWalksTheMatchingEntries) {
    makeFile("A.TXT", "aa");
    makeFile("B.TXT", "bbbb");
    makeFile("C.DOC", "c");
    makeDir("DOCS");
    makeFile("DOCS/INNER.TXT", "inner");

    auto names = [](const std::vector<FindData>& found) {
        std::set<std::string> set;
        for (const auto& d : found) set.insert(d.name);
        return set;
    };
    EXPECT_EQ(names(entries("*.TXT", 0)), (std::set<std::string>{"A.TXT", "B.TXT"}));
    EXPECT_EQ(names(entries("*.*", 0)), (std::set<std::string>{"A.TXT", "B.TXT", "C.DOC"}));
    EXPECT_EQ(names(entries("*.*", Dos::kAttrDirectory)),
              (std::set<std::string>{"A.TXT", "B.TXT", "C.DOC", "DOCS"}));
    EXPECT_EQ(names(entries("DOCS\\*.*", 0)), (std::set<std::string>{"INNER.TXT"}));

    const auto all = entries("*.*", Dos::kAttrDirectory);
    for (const auto& d : all) {
        const bool isDir = std::strcmp(d.name, "DOCS") == 0;
        EXPECT_EQ((d.attributes & Dos::kAttrDirectory) != 0, isDir) << d.name;
        if (!isDir) {
            EXPECT_EQ(d.size, content(d.name).size()) << d.name;
        }
    }

    FindData data{};
    data.searchAttributes = Dos::kAttrDirectory;
    EXPECT_EQ(FindFile("NOSUCH.*", 0, &data), 0);
}

TEST_F(FileNamesTest, DiskFreeOfAMissingDriveSaysSoAndTheCurrentOneAnswers) {
    const DiskFreeResult missing = DiskFree(DriveOfPath("Q:\\X.TXT"));
    EXPECT_EQ(missing.sectorsPerCluster, 65535);

    const DiskFreeResult current = DiskFree(0);
    EXPECT_NE(current.sectorsPerCluster, 65535);
    EXPECT_GT(current.bytesPerSector, 0);
    EXPECT_GT(current.totalClusters, 0);
    EXPECT_LE(current.freeClusters, current.totalClusters);

    Sim::mapDrive('B', drive);
    EXPECT_NE(DiskFree(DriveOfPath("b:FILE")).sectorsPerCluster, 65535);
}

TEST_F(FileNamesTest, DriveOfPathTakesALetterAndAColon) {
    const struct {
        const char* path;
        int drive;
    } cases[] = {{"A:X", 1}, {"b:\\X", 2}, {"Z:", 26}, {"X.TXT", 0}, {"", 0}, {"1:X", 0},
                 {":X", 0},  {"AB:X", 0}};
    for (const auto& c : cases) EXPECT_EQ(DriveOfPath(c.path), c.drive) << c.path;
}

}  // namespace
