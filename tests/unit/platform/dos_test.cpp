// The DOS services over POSIX: wildcards, drives and paths, find, dates,
// free space, handles and the file operations.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/common/drives.h"
#include "platform/dos.h"
#include "platform/sim/sim.h"

namespace fs = std::filesystem;

namespace {

class DosTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        root = Sim::driveDirectory('C');
    }
    std::string root;

    std::string path(const std::string& rel) const { return root + "/" + rel; }
    void makeFile(const std::string& rel, const std::string& content = "") const {
        std::ofstream(path(rel), std::ios::binary) << content;
    }
    void makeDir(const std::string& rel) const { fs::create_directories(path(rel)); }
    std::string content(const std::string& rel) const {
        std::ifstream in(path(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every name a search finds, in the order found.
    static std::vector<std::string> find(const std::string& pattern, uint8_t attributes,
                                         std::vector<uint8_t>* attrs = nullptr) {
        std::vector<std::string> names;
        Dos::FindData data{};
        data.searchAttributes = attributes;
        for (int r = Dos::findFirst(pattern.c_str(), &data); r == 0; r = Dos::findNext(&data)) {
            names.push_back(data.name);
            if (attrs != nullptr) attrs->push_back(data.attributes);
            if (names.size() > 1000) break;
        }
        return names;
    }
    static std::set<std::string> findSet(const std::string& pattern, uint8_t attributes) {
        auto names = find(pattern, attributes);
        return {names.begin(), names.end()};
    }
};

// ---- wildcards ----

TEST(WildcardTest, MsDosRules) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},          {"*.*", "README.", true},
        {"*.*", "A.B", true},             {"*", "README", true},
        {"*", "A.B", false},              {"*.", "README", true},
        {"*.", "A.B", false},             {"README", "README.", true},
        {"README", "README.TXT", false},  {"READ*", "README.TXT", false},
        {"READ*.*", "README.TXT", true},  {"READ*.TXT", "README.TXT", true},
        {"A*B.TXT", "AXYZ.TXT", true},    // '*' fills its field: what follows it is ignored
        {"*.T*", "X.TXT", true},          {"*.T*", "X.DOC", false},
        {"R?ADME.TXT", "README.TXT", true}, {"R?ADME.TXT", "RADME.TXT", false},
        {"README?.TXT", "README.TXT", true},  // '?' also matches the end of the field
        {"READ??.TXT", "READ.TXT", true},  {"READ?.TXT", "README.TXT", false},
        {"*.TX?", "A.TX", true},          {"*.TX?", "A.T", false},
        {"*.?", "A", true},               {"*.?", "A.B", true},
        {"*.?", "A.BC", false},           {"????", "ABC", true},
        {"???", "ABCD", false},           {"?.?", "A.B", true},
        {"readme.txt", "README.TXT", true}, {"*.Txt", "x.tXT", true},
        {"README.TXT", "readme.txt", true}, {"A.B", "A.C", false},
        {"*.*", "archive.tar.gz", true},  {"*.GZ", "archive.tar.gz", true},
        {"ARCHIVE.TAR.*", "archive.tar.gz", true}, {"*.TAR", "archive.tar.gz", false},
        {"LONG FILE NAME.TEXT", "Long File Name.text", true}, {"*.TEX", "LONG.TEXT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DosInternal::wildcardMatch(c.pattern, c.name), c.match)
            << c.pattern << " against " << c.name;
}

// ---- drives and paths ----

TEST_F(DosTest, PathsAreTranslatedAndConfinedToTheDrive) {
    makeDir("Docs/Sub");
    makeFile("Docs/Read.Me");
    const struct {
        const char* dos;
        const char* posix;  // relative to C:'s directory
    } cases[] = {
        {"x.txt", "/x.txt"},
        {"\\x.txt", "/x.txt"},
        {"C:x.txt", "/x.txt"},
        {"c:\\x.txt", "/x.txt"},
        {"docs\\read.me", "/Docs/Read.Me"},
        {"DOCS/SUB/New.TXT", "/Docs/Sub/New.TXT"},
        {"docs\\\\sub\\", "/Docs/Sub"},
        {"docs\\.\\sub", "/Docs/Sub"},
        {"..\\x", "/x"},
        {"..\\..\\..\\etc\\passwd", "/etc/passwd"},
        {"docs\\..\\..\\x", "/x"},
        {"docs\\sub\\..\\read.me", "/Docs/Read.Me"},
        {"C:..", ""},
        {"", ""},
        {"C:", ""},
        {"missing\\y", "/missing/y"},
        {"docs\\read.me.", "/Docs/Read.Me"},  // a trailing dot is no part of the name
        {"docs.\\read.me", "/Docs/Read.Me"},
        {"fresh.", "/fresh"},
    };
    for (const auto& c : cases) {
        char out[Drives::kPathMax];
        ASSERT_TRUE(Drives::translate(c.dos, out, sizeof out)) << c.dos;
        EXPECT_EQ(out, root + c.posix) << c.dos;
    }
}

// A path that begins with a slash is the host's: inside a drive's
// directory it names the place there, outside every drive nothing, and
// the reason is kept.
TEST_F(DosTest, HostPathsAreTakenInsideTheDrivesOnly) {
    makeDir("Docs/Sub");
    makeFile("Docs/Read.Me");
    fs::path other = fs::path(root) / "Docs" / "Sub";
    Sim::mapDrive('D', other.string());
    // Outside every drive, a link to C:'s Docs, as a path through a link to
    // the working directory is.
    const std::string link = root + "-link";
    fs::remove(link);
    fs::create_symlink(path("Docs"), link);
    const std::string upper = [&] {
        std::string u = root;
        for (char& ch : u) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        return u;
    }();
    const struct {
        std::string host;
        const char* posix;  // relative to C:'s directory; nullptr: refused
        char letter;
    } cases[] = {
        {root + "/x.txt", "/x.txt", 'C'},
        {root + "/docs/read.me", "/Docs/Read.Me", 'C'},
        {root + "/Docs/./Sub/../Read.Me", "/Docs/Read.Me", 'C'},
        {root, "", 'C'},
        {root + "/", "", 'C'},
        {upper + "/DOCS/READ.ME", "/Docs/Read.Me", 'C'},   // the drive's name in another case
        {root + "/Docs/Sub/new.txt", "/Docs/Sub/new.txt", 'D'},  // the deepest drive holds it
        {link + "/Read.Me", "/Docs/Read.Me", 'C'},
        {link + "/../x.txt", nullptr, 0},  // the link's own parent, lexically
        {root + "/../x.txt", nullptr, 0},
        {root + "x/y", nullptr, 0},
        {"/etc/passwd", nullptr, 0},
        {"/", nullptr, 0},
        {"/..", nullptr, 0},
    };
    for (const auto& c : cases) {
        char out[Drives::kPathMax];
        char letter = 0;
        const bool taken = Drives::translate(c.host.c_str(), out, sizeof out, &letter);
        if (c.posix == nullptr) {
            EXPECT_FALSE(taken) << c.host << " -> " << out;
            EXPECT_EQ(Dos::refusal(c.host.c_str()), Dos::kOutsideDrives) << c.host;
            continue;
        }
        ASSERT_TRUE(taken) << c.host;
        EXPECT_EQ(letter, c.letter) << c.host;
        EXPECT_EQ(fs::path(out), fs::path(root + c.posix)) << c.host;
    }
    fs::remove(link);
}

// Why a name is no file to open.
TEST_F(DosTest, RefusalTellsWhyANameIsNoFile) {
    makeDir("outside");
    makeDir("drive/Folder");
    makeFile("outside/secret.txt", "s");
    makeFile("drive/plain.txt", "p");
    makeFile("drive/Twin", "1");
    makeFile("drive/TWIN", "2");
    Sim::mapDrive('D', path("drive"));
    fs::create_symlink(path("outside/secret.txt"), path("drive/LINK.TXT"));
    fs::create_symlink(path("outside/none.txt"), path("drive/DANGLING.TXT"));
    fs::create_symlink("plain.txt", path("drive/INLINK.TXT"));
    const struct {
        const char* name;
        Dos::Refusal refusal;
    } cases[] = {
        {"D:plain.txt", Dos::kNoRefusal},   {"D:inlink.txt", Dos::kNoRefusal},
        {"D:missing.txt", Dos::kMissing},   {"D:dangling.txt", Dos::kMissing},
        {"D:link.txt", Dos::kLeadsOut},     {"D:folder", Dos::kIsDirectory},
        {"D:", Dos::kIsDirectory},          {"D:twin", Dos::kAmbiguous},
        {"Q:x.txt", Dos::kNoDrive},         {"D:.hidden", Dos::kHiddenName},
        {"/etc/hostname", Dos::kOutsideDrives},
    };
    for (const auto& c : cases) EXPECT_EQ(Dos::refusal(c.name), c.refusal) << c.name;
}

TEST_F(DosTest, DriveLettersMapToTheirDirectories) {
    fs::path other = fs::path(root) / "elsewhere";
    fs::create_directories(other / "In");
    Sim::mapDrive('D', other.string());
    char out[Drives::kPathMax];
    char letter = 0;
    ASSERT_TRUE(Drives::translate("d:\\in\\f", out, sizeof out, &letter));
    EXPECT_EQ(std::string(out), other.string() + "/In/f");
    EXPECT_EQ(letter, 'D');
    ASSERT_TRUE(Drives::translate("D:..\\..", out, sizeof out));
    EXPECT_EQ(std::string(out), other.string());

    for (const char* unmapped : {"E:x", "a:\\x", "Z:"}) {
        EXPECT_FALSE(Drives::translate(unmapped, out, sizeof out)) << unmapped;
        EXPECT_EQ(Dos::create(unmapped), -1) << unmapped;
        EXPECT_EQ(Dos::getAttributes(unmapped), -1) << unmapped;
    }
    Sim::mapDrive('D', "");
    EXPECT_FALSE(Drives::translate("D:x", out, sizeof out));
    EXPECT_EQ(Sim::driveDirectory('D'), "");
}

TEST_F(DosTest, ADriveMappedToAMissingDirectoryFailsCleanly) {
    Sim::mapDrive('M', path("not-there"));
    EXPECT_EQ(Dos::create("M:new.txt"), -1);
    EXPECT_EQ(Dos::open("M:new.txt", Dos::kRead), -1);
    EXPECT_EQ(Dos::getAttributes("M:\\"), -1);
    EXPECT_TRUE(find("M:*.*", 16).empty());
    EXPECT_EQ(Dos::diskFree(13).sectorsPerCluster, 65535);
    EXPECT_EQ(Dos::remove("M:x"), -1);
    EXPECT_FALSE(fs::exists(path("not-there")));
}

TEST_F(DosTest, NothingEscapesTheDriveDirectory) {
    makeDir("inner");
    Sim::mapDrive('D', path("inner"));
    int h = Dos::create("D:..\\..\\escaped.txt");
    ASSERT_GE(h, 5);
    Dos::close(h);
    EXPECT_TRUE(fs::exists(path("inner/escaped.txt")));
    EXPECT_FALSE(fs::exists(path("escaped.txt")));
    EXPECT_EQ(Dos::rename("D:escaped.txt", "D:..\\moved.txt"), 0);
    EXPECT_TRUE(fs::exists(path("inner/moved.txt")));
    EXPECT_EQ(find("D:..\\*.*", 0), std::vector<std::string>{"moved.txt"});
}

TEST_F(DosTest, NamesResolveIgnoringCaseAndNewFilesKeepTheCallersName) {
    makeFile("ReadMe.Txt", "hello");
    int h = Dos::open("README.TXT", Dos::kRead);
    ASSERT_GE(h, 5);
    char buf[16] = {};
    EXPECT_EQ(Dos::read(h, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
    Dos::close(h);

    h = Dos::create("readme.txt");  // the existing file, emptied
    ASSERT_GE(h, 5);
    Dos::close(h);
    EXPECT_EQ(content("ReadMe.Txt"), "");
    EXPECT_FALSE(fs::exists(path("readme.txt")));

    h = Dos::create("New.Dat");
    ASSERT_GE(h, 5);
    Dos::close(h);
    EXPECT_TRUE(fs::exists(path("New.Dat")));

    // A name with a trailing dot is the name without it, unless it exists itself.
    makeFile("odd.", "dotted");
    makeFile("plain", "undotted");
    for (const auto& [name, want] : {std::pair{"ODD.", "dotted"}, std::pair{"PLAIN.", "undotted"}}) {
        h = Dos::open(name, Dos::kRead);
        ASSERT_GE(h, 5) << name;
        int n = Dos::read(h, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, n > 0 ? n : 0), want);
        Dos::close(h);
    }

    // An exact match wins over another that differs only in case.
    makeFile("twin", "lower");
    makeFile("TWIN", "upper");
    h = Dos::open("TWIN", Dos::kRead);
    EXPECT_EQ(Dos::read(h, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "upper");
    Dos::close(h);
}

TEST_F(DosTest, NamesDifferingOnlyInCaseTakeTheExactOneOrAreRefused) {
    makeDir("Sub");
    makeDir("SUB");
    makeFile("Sub/x", "mixed dir");
    makeFile("SUB/x", "upper dir");
    makeFile("Sub/A.TXT", "upper");
    makeFile("Sub/a.txt", "lower");
    makeFile("Sub/only.txt", "one");
    const struct {
        const char* name;
        const char* read;  // nullptr: refused
    } cases[] = {
        {"Sub\\A.TXT", "upper"},    {"Sub\\a.txt", "lower"},     {"Sub\\a.TXT", nullptr},
        {"SUB\\x", "upper dir"},    {"Sub\\x", "mixed dir"},     {"sub\\x", nullptr},
        {"Sub\\ONLY.TXT", "one"},   {"sub\\a.txt", nullptr},
    };
    for (const auto& c : cases) {
        int h = Dos::open(c.name, Dos::kRead);
        if (c.read == nullptr) {
            EXPECT_EQ(h, -1) << c.name;
            EXPECT_EQ(Dos::getAttributes(c.name), -1) << c.name;
            EXPECT_EQ(Dos::create(c.name), -1) << c.name;
            EXPECT_EQ(Dos::remove(c.name), -1) << c.name;
            EXPECT_TRUE(find(c.name, 0).empty()) << c.name;
            continue;
        }
        ASSERT_GE(h, 5) << c.name;
        char buf[16] = {};
        int n = Dos::read(h, buf, sizeof buf);
        Dos::close(h);
        EXPECT_EQ(std::string(buf, n > 0 ? n : 0), c.read) << c.name;
        // A search for the name finds that one entry only.
        EXPECT_EQ(find(c.name, 0).size(), 1u) << c.name;
    }
    // Nothing was created or emptied by the refused names.
    EXPECT_EQ(content("Sub/A.TXT"), "upper");
    EXPECT_EQ(content("Sub/a.txt"), "lower");
    EXPECT_EQ(fs::directory_entry(path("Sub")).exists(), true);
    EXPECT_EQ(std::distance(fs::directory_iterator(path("Sub")), fs::directory_iterator()), 4);

    // Found names are exact, and say when they have a twin.
    Dos::FindData data{};
    data.searchAttributes = 0;
    std::set<std::string> twins, singles;
    for (int r = Dos::findFirst("Sub\\*.*", &data); r == 0; r = Dos::findNext(&data))
        (data.caseTwin ? twins : singles).insert(data.name);
    EXPECT_EQ(twins, (std::set<std::string>{"A.TXT", "a.txt"}));
    EXPECT_EQ(singles, (std::set<std::string>{"x", "only.txt"}));
}

// A drive D: inside C:, with links inside it that lead out and one that
// stays in, for each way of resolving beneath the drive.
class LinkTest : public DosTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DosTest::SetUp();
        DosInternal::useComponentWalk(GetParam());
        makeDir("drive/in");
        makeDir("outside");
        makeFile("outside/secret.txt", "secret");
        makeFile("drive/real.txt", "real");
        Sim::mapDrive('D', path("drive"));
        fs::create_symlink(path("outside/secret.txt"), path("drive/LINKFILE.TXT"));
        fs::create_symlink(path("outside/new.txt"), path("drive/DANGLING.TXT"));
        fs::create_symlink(path("outside"), path("drive/LINKDIR"));
        fs::create_symlink("../outside", path("drive/RELOUT"));
        fs::create_symlink("real.txt", path("drive/INLINK.TXT"));
    }
    void TearDown() override { DosInternal::useComponentWalk(false); }
    // A kernel without openat2 walks either way.
    bool walk() const {
        Dos::getAttributes("D:in");
        return DosInternal::componentWalk();
    }
};

TEST_P(LinkTest, NothingOutsideIsReadWrittenCreatedOrDeleted) {
    for (const char* name : {"D:LINKFILE.TXT", "D:DANGLING.TXT", "D:LINKDIR\\secret.txt",
                             "D:linkdir\\SECRET.TXT", "D:RELOUT\\secret.txt", "D:LINKDIR\\new.txt",
                             "D:INLINK.TXT"}) {
        EXPECT_EQ(Dos::create(name), -1) << name;
        EXPECT_EQ(Dos::open(name, Dos::kWrite), -1) << name;
        EXPECT_EQ(Dos::open(name, Dos::kReadWrite), -1) << name;
        char kept[32];
        EXPECT_EQ(Dos::keepBackup(name, kept, sizeof kept), 0) << name;
    }
    for (const char* name : {"D:LINKFILE.TXT", "D:LINKDIR\\secret.txt", "D:RELOUT\\secret.txt"}) {
        EXPECT_EQ(Dos::open(name, Dos::kRead), -1) << name;
        EXPECT_EQ(Dos::getAttributes(name), -1) << name;
    }
    EXPECT_EQ(Dos::getAttributes("D:LINKDIR"), -1);
    for (const char* pattern : {"D:LINKDIR\\*.*", "D:RELOUT\\*.*"}) EXPECT_TRUE(find(pattern, 16).empty());
    EXPECT_EQ(Dos::remove("D:LINKDIR\\secret.txt"), -1);
    EXPECT_EQ(Dos::rename("D:real.txt", "D:LINKDIR\\moved.txt"), -1);
    EXPECT_EQ(Dos::rename("D:LINKDIR\\secret.txt", "D:stolen.txt"), -1);
    // Removing a link takes the link away, never what it leads to.
    EXPECT_EQ(Dos::remove("D:LINKFILE.TXT"), 0);
    EXPECT_FALSE(fs::is_symlink(path("drive/LINKFILE.TXT")));

    EXPECT_EQ(content("outside/secret.txt"), "secret");
    EXPECT_FALSE(fs::exists(path("outside/new.txt")));
    EXPECT_FALSE(fs::exists(path("outside/moved.txt")));
    EXPECT_EQ(content("drive/real.txt"), "real");
    EXPECT_EQ(std::distance(fs::directory_iterator(path("outside")), fs::directory_iterator()), 1);
}

TEST_P(LinkTest, ALinkThatStaysInsideIsReadOnlyWhereTheKernelResolvesBeneath) {
    // The listing shows what can be reached: never a link that leads out.
    std::set<std::string> expected{"real.txt", "in"};
    if (!walk()) expected.insert("INLINK.TXT");
    EXPECT_EQ(findSet("D:*.*", 16), expected);
    int h = Dos::open("D:INLINK.TXT", Dos::kRead);
    if (walk()) {
        EXPECT_EQ(h, -1);
    } else {
        ASSERT_GE(h, 5);
        char buf[8] = {};
        EXPECT_EQ(Dos::read(h, buf, sizeof buf), 4);
        Dos::close(h);
    }
    // Ordinary names are untouched by either way.
    h = Dos::create("D:in\\made.txt");
    ASSERT_GE(h, 5);
    EXPECT_EQ(Dos::write(h, "ok", 2), 2);
    Dos::close(h);
    EXPECT_EQ(content("drive/in/made.txt"), "ok");
    EXPECT_EQ(Dos::rename("D:in\\made.txt", "D:made.txt"), 0);
    EXPECT_EQ(Dos::remove("D:made.txt"), 0);
    EXPECT_EQ(Dos::getAttributes("D:in"), Dos::kAttrDirectory);
}

INSTANTIATE_TEST_SUITE_P(Resolve, LinkTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ComponentWalk" : "Openat2"; });

TEST_F(DosTest, NamesBeginningWithADotCannotBeReached) {
    makeFile(".bashrc", "secret");
    makeDir(".ssh");
    makeFile("visible.txt", "v");
    for (const char* name : {".bashrc", ".BASHRC", "..bashrc", ".ssh\\authorized_keys", "C:\\.ssh\\x",
                             "...", ".*"}) {
        EXPECT_EQ(Dos::create(name), -1) << name;
        EXPECT_EQ(Dos::open(name, Dos::kRead), -1) << name;
        EXPECT_EQ(Dos::getAttributes(name), -1) << name;
        EXPECT_EQ(Dos::remove(name), -1) << name;
        EXPECT_EQ(Dos::rename("visible.txt", name), -1) << name;
        EXPECT_TRUE(find(name, 16).empty()) << name;
    }
    EXPECT_EQ(Dos::rename(".bashrc", "plain.txt"), -1);
    EXPECT_EQ(content(".bashrc"), "secret");
    EXPECT_FALSE(fs::exists(path(".ssh/authorized_keys")));
    EXPECT_EQ(content("visible.txt"), "v");
}

TEST_F(DosTest, DrivesFromTheEnvironment) {
    fs::path d = fs::path(root) / "dee";
    fs::path c = fs::path(root) / "sea";
    fs::create_directories(d);
    fs::create_directories(c);
    ASSERT_EQ(chdir(root.c_str()), 0);
    setenv("VASTREL_DRIVE_D", d.c_str(), 1);
    setenv("VASTREL_DRIVE_E", "", 1);
    Drives::initFromEnvironment();
    EXPECT_EQ(Sim::driveDirectory('C'), root);  // the start directory
    EXPECT_EQ(Sim::driveDirectory('D'), d.string());
    EXPECT_EQ(Sim::driveDirectory('E'), "");
    EXPECT_EQ(Sim::driveDirectory('A'), "");
    setenv("VASTREL_DRIVE_C", c.c_str(), 1);
    Drives::initFromEnvironment();
    EXPECT_EQ(Sim::driveDirectory('C'), c.string());
    unsetenv("VASTREL_DRIVE_C");
    unsetenv("VASTREL_DRIVE_D");
    unsetenv("VASTREL_DRIVE_E");
}

// ---- find ----

TEST_F(DosTest, FindWithAttributesZeroAndSixteen) {
    makeFile("README", "12345");
    makeFile("notes.txt");
    makeFile("Long File Name.text");
    makeFile(".hidden");
    makeDir("Docs");
    makeDir(".git");
    makeFile("Docs/inside.txt");
    // Names come back exactly as the disk holds them.
    EXPECT_EQ(findSet("*.*", 0), (std::set<std::string>{"README", "notes.txt", "Long File Name.text"}));
    std::vector<uint8_t> attrs;
    auto names = find("*.*", 16, &attrs);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"README", "notes.txt", "Long File Name.text", "Docs"}));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ((attrs[i] & Dos::kAttrDirectory) != 0, names[i] == "Docs") << names[i];
    EXPECT_EQ(findSet("*.TXT", 0), (std::set<std::string>{"notes.txt"}));
    EXPECT_EQ(findSet("docs\\*.*", 0), (std::set<std::string>{"inside.txt"}));
    EXPECT_EQ(findSet("DOCS", 16), (std::set<std::string>{"Docs"}));
    EXPECT_TRUE(find("DOCS", 0).empty());
    EXPECT_TRUE(find("nothing.*", 16).empty());
    EXPECT_TRUE(find(".hidden", 16).empty());
    EXPECT_TRUE(find("missing\\*.*", 16).empty());

    // The longest name the host allows comes back whole, and opens again.
    const std::string longest = std::string(251, 'n') + ".dat";
    makeFile("Docs/" + longest, "z");
    const std::string upper = std::string(251, 'N') + ".DAT";
    EXPECT_EQ(find("docs\\*.DAT", 0), std::vector<std::string>{longest});
    int h = Dos::open(("docs\\" + upper).c_str(), Dos::kRead);
    EXPECT_GE(h, 5);
    Dos::close(h);
}

TEST_F(DosTest, FindReportsSizeDateAndTime) {
    makeFile("data.bin", std::string(1234, 'x'));
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 31;
    tm.tm_isdst = -1;
    time_t when = mktime(&tm);
    fs::last_write_time(path("data.bin"),
                        std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
    Dos::FindData data{};
    ASSERT_EQ(Dos::findFirst("DATA.BIN", &data), 0);
    EXPECT_STREQ(data.name, "data.bin");
    EXPECT_EQ(data.size, 1234u);
    EXPECT_EQ(data.attributes, 0);
    EXPECT_EQ(data.date, (44 << 9) | (2 << 5) | 29);
    EXPECT_EQ(data.time, (13 << 11) | (45 << 5) | 15);
    EXPECT_EQ(Dos::findNext(&data), -1);
    EXPECT_EQ(Dos::findNext(&data), -1);  // and stays at the end
}

TEST_F(DosTest, EntriesRemovedDuringASearchDoNotDisturbIt) {
    std::set<std::string> made;
    for (int i = 0; i < 40; ++i) {
        std::string name = "F" + std::to_string(i) + ".TMP";
        makeFile(name);
        made.insert(name);
    }
    std::vector<std::string> seen;
    Dos::FindData data{};
    for (int r = Dos::findFirst("*.TMP", &data); r == 0; r = Dos::findNext(&data)) {
        seen.push_back(data.name);
        EXPECT_EQ(Dos::remove(data.name), 0);
    }
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), made);
    EXPECT_EQ(seen.size(), made.size());
}

TEST_F(DosTest, SearchesOnSeparateRecordsInterleave) {
    makeFile("A1");
    makeFile("A2");
    makeDir("sub");
    makeFile("sub/B1");
    makeFile("sub/B2");
    Dos::FindData a{}, b{};
    std::set<std::string> as, bs;
    ASSERT_EQ(Dos::findFirst("A*", &a), 0);
    as.insert(a.name);
    ASSERT_EQ(Dos::findFirst("sub\\B*", &b), 0);
    bs.insert(b.name);
    ASSERT_EQ(Dos::findNext(&a), 0);
    as.insert(a.name);
    ASSERT_EQ(Dos::findNext(&b), 0);
    bs.insert(b.name);
    EXPECT_EQ(Dos::findNext(&a), -1);
    EXPECT_EQ(Dos::findNext(&b), -1);
    EXPECT_EQ(as, (std::set<std::string>{"A1", "A2"}));
    EXPECT_EQ(bs, (std::set<std::string>{"B1", "B2"}));
}

TEST_F(DosTest, AbandonedSearchesAreRecycled) {
    makeFile("ONE");
    makeFile("TWO");
    std::vector<Dos::FindData> records(50);
    for (auto& r : records) ASSERT_EQ(Dos::findFirst("*", &r), 0);  // never finished
    EXPECT_EQ(Dos::findNext(&records.back()), 0);
    EXPECT_EQ(Dos::findNext(&records.back()), -1);
    EXPECT_EQ(Dos::findNext(&records.front()), -1);  // its search was taken over: ends safely
    Dos::FindData never{};
    EXPECT_EQ(Dos::findNext(&never), -1);
}

TEST_F(DosTest, FilesThatAreNeitherRegularNorDirectoriesAreNotFoundOrOpened) {
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    makeFile("plain");
    EXPECT_EQ(find("*", 16), std::vector<std::string>{"plain"});
    EXPECT_EQ(Dos::open("pipe", Dos::kRead), -1);  // and does not wait for a writer
    EXPECT_EQ(Dos::create("pipe"), -1);
}

// ---- dates and times ----

TEST(PackedTimeTest, RoundTripInLocalTime) {
    const struct {
        int year, month, day, hour, minute, second;
    } cases[] = {
        {1980, 1, 1, 0, 0, 0},     {1985, 11, 5, 9, 30, 12}, {1999, 12, 31, 23, 59, 58},
        {2024, 2, 29, 12, 34, 56}, {2038, 1, 19, 3, 14, 8},  {2107, 12, 31, 23, 59, 58},
    };
    for (const auto& c : cases) {
        std::tm tm{};
        tm.tm_year = c.year - 1900;
        tm.tm_mon = c.month - 1;
        tm.tm_mday = c.day;
        tm.tm_hour = c.hour;
        tm.tm_min = c.minute;
        tm.tm_sec = c.second;
        tm.tm_isdst = -1;
        time_t when = mktime(&tm);
        uint16_t time = 0, date = 0;
        DosInternal::packTime(when, &time, &date);
        EXPECT_EQ(date, ((c.year - 1980) << 9) | (c.month << 5) | c.day) << c.year;
        EXPECT_EQ(time, (c.hour << 11) | (c.minute << 5) | (c.second / 2)) << c.year;
        EXPECT_EQ(DosInternal::unpackTime(time, date), when) << c.year;
        // An odd second is kept to the even second below it.
        uint16_t t2 = 0, d2 = 0;
        DosInternal::packTime(when + 1, &t2, &d2);
        EXPECT_EQ(t2, time);
        EXPECT_EQ(d2, date);
    }
}

TEST(PackedTimeTest, MomentsOutsideTheRangeAreClamped) {
    uint16_t time = 1, date = 1;
    DosInternal::packTime(0, &time, &date);  // 1970
    EXPECT_EQ(date, (0 << 9) | (1 << 5) | 1);
    EXPECT_EQ(time, 0);
    std::tm tm{};
    tm.tm_year = 2200 - 1900;
    tm.tm_mday = 1;
    tm.tm_isdst = -1;
    DosInternal::packTime(mktime(&tm), &time, &date);
    EXPECT_EQ(date >> 9, 127);
    EXPECT_EQ((date >> 5) & 15, 12);
    EXPECT_EQ(date & 31, 31);
}

TEST_F(DosTest, FileTimeByHandleGetAndSet) {
    int h = Dos::create("stamp.txt");
    ASSERT_GE(h, 5);
    const uint16_t date = (5 << 9) | (11 << 5) | 5;  // 5 November 1985
    const uint16_t time = (9 << 11) | (30 << 5) | 6;
    EXPECT_EQ(Dos::setFileTime(h, time, date), 0);
    uint16_t t = 0, d = 0;
    EXPECT_EQ(Dos::getFileTime(h, &t, &d), 0);
    EXPECT_EQ(t, time);
    EXPECT_EQ(d, date);
    Dos::close(h);
    struct stat st;
    ASSERT_EQ(stat(path("stamp.txt").c_str(), &st), 0);
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year, 85);
    EXPECT_EQ(tm.tm_mon, 10);
    EXPECT_EQ(tm.tm_mday, 5);
    EXPECT_EQ(tm.tm_hour, 9);
    EXPECT_EQ(tm.tm_min, 30);
    EXPECT_EQ(tm.tm_sec, 12);
    EXPECT_EQ(Dos::getFileTime(h, &t, &d), -1);  // closed
    EXPECT_EQ(Dos::setFileTime(3, time, date), -1);
}

// ---- free space ----

TEST(DiskSpaceTest, ScaledIntoSixteenBitFields) {
    const unsigned long long GiB = 1ull << 30, MiB = 1ull << 20;
    const struct {
        unsigned long block;
        unsigned long long freeBlocks, totalBlocks;
        uint16_t sectorsPerCluster, freeClusters, totalClusters;
    } cases[] = {
        {512, 1000, 2000, 1, 1000, 2000},
        {4096, 256, 256, 1, 2048, 2048},                       // 1 MiB
        {512, 65535, 65535, 1, 65535, 65535},                  // just fits single sectors
        {512, 65536, 65536, 2, 32768, 32768},                  // one more: clusters double
        {4096, 131072, 262144, 64, 16384, 32768},              // 1 GiB, half free
        {4096, 10 * MiB / 4096, 100 * GiB / 4096, 64, 320, 65535},  // big disk, 10 MiB free
        {4096, 100 * GiB / 4096, 100 * GiB / 4096, 64, 65535, 65535},  // more than can be said
        {4096, 0, 0, 1, 0, 0},
        {1, 300, 600, 1, 0, 1},                                // tiny blocks round down
        {4096, 1ull << 62, 1ull << 62, 64, 65535, 65535},      // absurd counts saturate
        {4096, 1000, 10, 1, 8000, 8000},                        // never less total than free
    };
    for (const auto& c : cases) {
        Dos::DiskSpace s = DosInternal::scaleDiskSpace(c.block, c.freeBlocks, c.totalBlocks);
        SCOPED_TRACE(std::to_string(c.block) + " x " + std::to_string(c.totalBlocks));
        EXPECT_EQ(s.bytesPerSector, 512);
        EXPECT_EQ(s.sectorsPerCluster, c.sectorsPerCluster);
        EXPECT_EQ(s.freeClusters, c.freeClusters);
        EXPECT_EQ(s.totalClusters, c.totalClusters);
        EXPECT_LE(unsigned(s.bytesPerSector) * s.sectorsPerCluster, 32768u);
        // Never more free bytes reported than there are.
        const unsigned long long freeBytes =
            c.freeBlocks > ~0ull / c.block ? ~0ull : c.freeBlocks * c.block;
        EXPECT_LE(static_cast<unsigned long long>(s.freeClusters) * s.sectorsPerCluster * s.bytesPerSector,
                  freeBytes);
    }
}

TEST_F(DosTest, DiskFreeOfDrives) {
    Dos::DiskSpace c = Dos::diskFree(0);
    EXPECT_NE(c.sectorsPerCluster, 65535);
    EXPECT_GT(c.totalClusters, 0);
    EXPECT_LE(c.freeClusters, c.totalClusters);
    Dos::DiskSpace c3 = Dos::diskFree(3);
    EXPECT_EQ(c3.sectorsPerCluster, c.sectorsPerCluster);
    EXPECT_EQ(c3.totalClusters, c.totalClusters);
    for (int drive : {1, 4, 26, 27, -1, 1000}) EXPECT_EQ(Dos::diskFree(drive).sectorsPerCluster, 65535) << drive;
    Sim::mapDrive('Z', root);
    EXPECT_EQ(Dos::diskFree(26).totalClusters, c.totalClusters);
    EXPECT_EQ(Dos::switchChar(), '/');
}

// ---- handles and file operations ----

TEST_F(DosTest, HandlesAreNeverTheStandardOnesAndTheTableIsBounded) {
    std::set<int> handles;
    for (int i = 0;; ++i) {
        int h = Dos::create(("f" + std::to_string(i)).c_str());
        if (h < 0) break;
        EXPECT_GE(h, 5);
        handles.insert(h);
        ASSERT_LT(i, 1000);
    }
    EXPECT_GE(handles.size(), 15u);
    int freed = *handles.begin();
    EXPECT_EQ(Dos::close(freed), 0);
    EXPECT_EQ(Dos::close(freed), -1);
    EXPECT_EQ(Dos::create("again"), freed);
    char buf[4];
    for (int bad : {0, 1, 2, 3, 4, -1, 999}) {
        EXPECT_EQ(Dos::close(bad), -1) << bad;
        EXPECT_EQ(Dos::read(bad, buf, 4), -1) << bad;
        EXPECT_EQ(Dos::write(bad, buf, 4), -1) << bad;
        EXPECT_EQ(Dos::seekEnd(bad), -1) << bad;
    }
}

TEST_F(DosTest, CreateWriteReadAppend) {
    int h = Dos::create("log.txt");
    ASSERT_GE(h, 5);
    EXPECT_EQ(Dos::write(h, "abc", 3), 3);
    EXPECT_EQ(Dos::close(h), 0);
    h = Dos::open("LOG.TXT", Dos::kWrite);
    ASSERT_GE(h, 5);
    EXPECT_EQ(Dos::seekEnd(h), 3);
    EXPECT_EQ(Dos::write(h, "de", 2), 2);
    Dos::close(h);
    EXPECT_EQ(content("log.txt"), "abcde");
    h = Dos::open("log.txt", Dos::kRead);
    char buf[8];
    EXPECT_EQ(Dos::read(h, buf, 3), 3);
    EXPECT_EQ(Dos::read(h, buf, 8), 2);
    EXPECT_EQ(Dos::read(h, buf, 8), 0);
    Dos::close(h);
    h = Dos::create("log.txt");
    Dos::close(h);
    EXPECT_EQ(content("log.txt"), "");  // create empties
    EXPECT_EQ(Dos::open("absent.txt", Dos::kRead), -1);
    makeDir("adir");
    EXPECT_EQ(Dos::open("adir", Dos::kRead), -1);
    EXPECT_EQ(Dos::create("adir"), -1);
    EXPECT_EQ(Dos::create("nodir\\x.txt"), -1);
}

TEST_F(DosTest, DiskRoomLimitsWhatWritesStore) {
    int h = Dos::create("full.dat");
    Sim::setDiskRoom(10);
    EXPECT_EQ(Dos::write(h, "0123456", 7), 7);
    EXPECT_EQ(Dos::write(h, "789ABC", 6), 3);
    EXPECT_EQ(Dos::write(h, "x", 1), 0);
    Sim::setDiskRoom(-1);
    EXPECT_EQ(Dos::write(h, "yz", 2), 2);
    Dos::close(h);
    EXPECT_EQ(content("full.dat"), "0123456789yz");
}

TEST_F(DosTest, AWriteTheSystemRefusesStoresFewerBytes) {
    // A file-size limit makes the system refuse writes past it, as a full disk does.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, SIG_IGN);
    int h = Dos::create("big.dat");
    ASSERT_GE(h, 5);
    struct rlimit small = saved;
    small.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int first = Dos::write(h, "0123456", 7);
    int second = Dos::write(h, "789ABCDEF", 9);
    int third = Dos::write(h, "x", 1);
    setrlimit(RLIMIT_FSIZE, &saved);
    Dos::close(h);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(content("big.dat"), "0123456789");
}

TEST_F(DosTest, Rename) {
    makeFile("old.txt", "data");
    makeFile("taken.txt", "other");
    makeDir("Dir");
    makeDir("dee");
    Sim::mapDrive('D', path("dee"));
    const struct {
        const char* from;
        const char* to;
        int result;
    } cases[] = {
        {"OLD.TXT", "new.txt", 0},            // source found ignoring case
        {"new.txt", "dir\\moved.txt", 0},     // into another directory
        {"dir\\moved.txt", "taken.txt", -1},  // onto an existing name
        {"dir\\moved.txt", "TAKEN.TXT", -1},
        {"dir\\moved.txt", "D:moved.txt", -1},  // across drives
        {"missing.txt", "any.txt", -1},
        {"dir\\moved.txt", "nodir\\x.txt", -1},
        {"dir\\moved.txt", "C:..\\back.txt", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Dos::rename(c.from, c.to), c.result) << c.from << " -> " << c.to;
    EXPECT_EQ(content("back.txt"), "data");
    EXPECT_EQ(content("taken.txt"), "other");
    EXPECT_FALSE(fs::exists(path("old.txt")));
    EXPECT_FALSE(fs::exists(path("Dir/moved.txt")));
}

TEST_F(DosTest, KeepBackupMovesTheOldFileToTheNextFreeNumber) {
    makeDir("Sub");
    makeFile("Sub/Notes.Txt", "first");
    char kept[32];
    // The backup takes the file's name on the disk, whatever case was asked.
    EXPECT_EQ(Dos::keepBackup("SUB\\NOTES.TXT", kept, sizeof kept), 1);
    EXPECT_STREQ(kept, "Notes.Txt.~1~");
    EXPECT_EQ(content("Sub/Notes.Txt.~1~"), "first");
    EXPECT_FALSE(fs::exists(path("Sub/Notes.Txt")));

    // Taken numbers, and a name taken only in another case, are skipped.
    makeFile("Sub/Notes.Txt", "second");
    makeFile("Sub/NOTES.TXT.~2~", "someone else's");
    EXPECT_EQ(Dos::keepBackup("sub\\notes.txt", kept, sizeof kept), 1);
    EXPECT_STREQ(kept, "Notes.Txt.~3~");
    EXPECT_EQ(content("Sub/Notes.Txt.~1~"), "first");
    EXPECT_EQ(content("Sub/NOTES.TXT.~2~"), "someone else's");
    EXPECT_EQ(content("Sub/Notes.Txt.~3~"), "second");

    // Nothing to keep: no file, a directory, a read-only file (which a
    // create refuses anyway).
    makeFile("locked.txt", "keep");
    fs::permissions(path("locked.txt"), fs::perms::owner_read);
    for (const char* name : {"missing.txt", "sub", "locked.txt", "nodir\\x.txt"}) {
        EXPECT_EQ(Dos::keepBackup(name, kept, sizeof kept), 0) << name;
        EXPECT_STREQ(kept, "") << name;
    }
    EXPECT_EQ(content("locked.txt"), "keep");

    // A name so long that no backup name fits is refused, and the file stays.
    const std::string longName(NAME_MAX - 3, 'x');
    makeFile(longName, "long");
    EXPECT_EQ(Dos::keepBackup(longName.c_str(), kept, sizeof kept), -1);
    EXPECT_EQ(content(longName), "long");
}

// Every file whose name matches in any case is kept before a new one takes
// the name; when one of them cannot be kept, nothing moves.
TEST_F(DosTest, KeepBackupKeepsEveryCaseTwin) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* what;
        Files before;
        const char* name;
        int result;
        const char* kept;
        Files after;  // every entry of the drive afterwards, with its content
    } cases[] = {
        {"two twins, neither exact", {{"Readme", "mixed"}, {"README", "upper"}}, "readme", 1,
         "README.~1~, Readme.~2~", {{"README.~1~", "upper"}, {"Readme.~2~", "mixed"}}},
        {"two twins, one exact", {{"Readme", "mixed"}, {"README", "upper"}}, "README", 1,
         "README.~1~, Readme.~2~", {{"README.~1~", "upper"}, {"Readme.~2~", "mixed"}}},
        {"three twins and a trailing dot", {{"a.txt", "1"}, {"A.TXT", "2"}, {"A.txt", "3"}}, "a.txt.", 1,
         "A.TXT.~1~, A.txt.~2~, a.txt.~3~", {{"A.TXT.~1~", "2"}, {"A.txt.~2~", "3"}, {"a.txt.~3~", "1"}}},
        {"one in another case", {{"Readme", "mixed"}}, "README", 1, "Readme.~1~", {{"Readme.~1~", "mixed"}}},
        // A create takes every trailing dot away, as MS-DOS does.
        {"two trailing dots", {{"IN.DAT", "old"}}, "in.dat..", 1, "IN.DAT.~1~", {{"IN.DAT.~1~", "old"}}},
        {"a read-only twin", {{"Readme", "mixed"}, {"README", "locked"}}, "readme", -1, "",
         {{"Readme", "mixed"}, {"README", "locked"}}},
        {"a directory twin", {{"Readme", "mixed"}, {"README/", ""}}, "readme", -1, "",
         {{"Readme", "mixed"}, {"README/", ""}}},
    };
    for (const auto& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& [name, text] : c.before) {
            if (name.back() == '/') {
                makeDir(name);
                continue;
            }
            makeFile(name, text);
            if (text == "locked") fs::permissions(path(name), fs::perms::owner_read);
        }
        char kept[96];
        EXPECT_EQ(Dos::keepBackup(c.name, kept, sizeof kept), c.result) << c.what;
        EXPECT_STREQ(kept, c.kept) << c.what;
        Files after;
        for (const auto& entry : fs::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            after.emplace_back(entry.is_directory() ? name + "/" : name,
                               entry.is_directory() ? "" : content(name));
        }
        std::sort(after.begin(), after.end());
        Files expected = c.after;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected) << c.what;
    }
}

TEST_F(DosTest, RemoveAndAttributes) {
    makeFile("plain.txt");
    makeFile("locked.txt", "keep");
    fs::permissions(path("locked.txt"), fs::perms::owner_read | fs::perms::group_read);
    makeDir("folder");
    EXPECT_EQ(Dos::getAttributes("plain.txt"), 0);
    EXPECT_EQ(Dos::getAttributes("LOCKED.TXT"), Dos::kAttrReadOnly);
    EXPECT_EQ(Dos::getAttributes("Folder"), Dos::kAttrDirectory);
    EXPECT_EQ(Dos::getAttributes("folder\\"), Dos::kAttrDirectory);
    EXPECT_EQ(Dos::getAttributes("nothing"), -1);
    EXPECT_EQ(Dos::create("locked.txt"), -1);
    EXPECT_EQ(Dos::open("locked.txt", Dos::kWrite), -1);
    EXPECT_EQ(Dos::open("locked.txt", Dos::kReadWrite), -1);
    int h = Dos::open("locked.txt", Dos::kRead);
    EXPECT_GE(h, 5);
    Dos::close(h);
    EXPECT_EQ(Dos::remove("locked.txt"), -1);
    EXPECT_EQ(Dos::remove("folder"), -1);
    EXPECT_EQ(Dos::remove("nothing"), -1);
    EXPECT_EQ(Dos::remove("PLAIN.TXT"), 0);
    EXPECT_FALSE(fs::exists(path("plain.txt")));
    EXPECT_EQ(content("locked.txt"), "keep");
    EXPECT_TRUE(fs::exists(path("folder")));
    std::vector<uint8_t> attrs;
    auto names = find("LOCKED.TXT", 0, &attrs);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(attrs[0], Dos::kAttrReadOnly);
}

}  // namespace
