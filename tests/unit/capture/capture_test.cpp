// Conversation capture: the C and S commands, the buffer's write and
// flow-control thresholds, and what reaches the file.
#include "capture/capture.h"

#include <filesystem>
#include <vector>

#include "capture_fixture.h"
#include "core/settings.h"
#include "machine/comm_port.h"
#include "platform/console_model.h"

namespace {

// Drives the running program through simulated keys, line, disk and clock, then judges capture by
// the file, the flow-control bytes and the screen. Table rows become parameterized tests on one
// shared fixture, while longer stories stand as tests of their own. Some tests send bytes over the
// line and let the program run; others hand characters straight to CaptureChar and call
// CaptureCheck themselves, so that fill and quiet time are exact. In the latter, capture is
// started first, then the small buffer is installed, then the characters are fed.
constexpr char kXoff = 19;
constexpr char kXon = 17;

class CaptureTest : public ProgramTest {
protected:
    // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
    // and c is one. The CR ends the answer to the name prompt.
    void startCapture(const std::string& typed) { Type("\x1b" "c" + typed + "\r"); }
    void stopCapture() { Type("\x1b" "s"); }
    // A smaller buffer than start-up gives, so that thresholds are near.
    void useBuffer(unsigned capacity) {
        // Filled before its address is taken, since assign may move the vector's storage.
        area.assign(capacity, 0);
        CaptureBuffer::init(area.data(), capacity);
    }
    // A member rather than a local of useBuffer, so the storage lasts as long as the test that
    // feeds the buffer.
    std::vector<uint8_t> area;
};

// The alphabet repeats every 26 characters, so lost or reordered text shows up in a file
// comparison as well as a wrong length does.
std::string Pattern(unsigned n) {
    std::string text;
    for (unsigned i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

// One row of the threshold table. Free room is capacity less fed: 120 fed into 200 leaves 80 and
// no XOFF, while 121 leaves 79 and one XOFF.
struct Threshold {
    const char* what;
    unsigned capacity;
    unsigned fed;       // characters handed to capture
    int quietTicks;     // line quiet before the check (16 ms each)
    unsigned written;   // bytes in the file afterwards
    long xoffs;
    long xons;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Threshold. Failures then show the row's label instead of its raw bytes.
void PrintTo(const Threshold& c, std::ostream* os) { *os << c.what; }

// The last row traced: character 21 leaves 79 of 100 free and brings the first XOFF. Character 101
// finds the buffer full, so 100 bytes are written and XON follows. The other 30 leave 70 free,
// which brings the second XOFF, and with no quiet they stay unwritten: 100 bytes, two XOFF, one
// XON.
const Threshold kThresholds[] = {
    // Fewer wait for a write until the oldest has waited 2 s in a quiet line.
    {"80 waiting after exactly 2 s of quiet stay", 1000, 80, 125, 0, 0, 0},
    {"80 waiting after 2016 ms of quiet are written", 1000, 80, 126, 80, 0, 0},
    {"one waiting after 2016 ms of quiet is written", 1000, 1, 126, 1, 0, 0},
    {"81 waiting after 992 ms of quiet stay", 1000, 81, 62, 0, 0, 0},
    {"81 waiting after 1008 ms of quiet are written", 1000, 81, 63, 81, 0, 0},
    {"80 free after a character: no XOFF", 200, 120, 0, 0, 0, 0},
    {"79 free: XOFF", 200, 121, 0, 0, 1, 0},
    {"more characters: still one XOFF", 200, 190, 0, 0, 1, 0},
    {"the write after a quiet second is followed by XON", 200, 190, 63, 190, 1, 1},
    {"one free byte: written at once", 100, 99, 0, 99, 1, 1},
    {"two free bytes: the write waits for quiet", 100, 98, 0, 0, 1, 0},
    // Rather than dropping characters, a full buffer is written before the
    // next one is stored; XOFF goes out again as the new fill passes 20.
    {"a full buffer is written before the next character", 100, 130, 0, 100, 2, 1},
};

class CaptureThresholds : public CaptureTest, public ::testing::WithParamInterface<Threshold> {};

TEST_P(CaptureThresholds, WritesAndFlowControl) {
    const Threshold& t = GetParam();
    SCOPED_TRACE(t.what);
    startCapture("log.txt");
    ASSERT_TRUE(Capturing);
    useBuffer(t.capacity);
    // Takes off what the line has carried so far, so that the counts below cover only the
    // characters fed here.
    Sim::lineTake();
    std::string fed = Pattern(t.fed);
    for (char ch : fed) CaptureChar(static_cast<uint8_t>(ch));
    // CaptureChar is called directly, not by way of the line, so the quiet time is set by hand to
    // begin after the last character. 63 ticks then make 1008 ms, the first step past a second.
    CommPort::quietTime = 0;
    Sim::advance(static_cast<uint64_t>(t.quietTicks));
    CaptureCheck();
    // Compares content, not just length: what is written must be the oldest characters, in order.
    // With 0 written the file must exist but be empty.
    EXPECT_EQ(FileText("LOG.TXT"), fed.substr(0, t.written));
    EXPECT_EQ(CountOf(Sim::lineWritten(), kXoff), t.xoffs);
    EXPECT_EQ(CountOf(Sim::lineWritten(), kXon), t.xons);
    EXPECT_TRUE(Capturing);
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureThresholds, ::testing::ValuesIn(kThresholds), NameOf<Threshold>);

// A remote that sends one character every four ticks and obeys XOFF and
// XON: one XOFF when the free room drops below 80, the write in the first
// pass after more than a second of quiet with more than 80 waiting, then
// one XON, and the stream goes on.
TEST_F(CaptureTest, SteadyStreamPausesTheRemoteAroundTheWrite) {
    startCapture("log.txt");
    useBuffer(300);
    Sim::lineTake();
    const std::string stream = Pattern(400);
    // next counts characters the remote has sent, and flowSeen counts bytes of the program's
    // output it has already looked at, so each XOFF or XON is acted on once.
    size_t next = 0;
    bool paused = false;
    size_t flowSeen = 0;
    long fillAtXoff = -1, fileAtXon = -1;
    Sim::setPeer([&] {
        const std::string& written = Sim::lineWritten();
        for (; flowSeen < written.size(); ++flowSeen) {
            if (written[flowSeen] == kXoff) {
                paused = true;
                fillAtXoff = CaptureBuffer::fill;
            } else if (written[flowSeen] == kXon) {
                paused = false;
                fileAtXon = static_cast<long>(FileText("LOG.TXT").size());
            }
        }
        // Four ticks are 64 ms, so the line never gets near a second of quiet while the remote is
        // sending. Only the pause after XOFF, or the end of the stream, lets a write happen.
        if (!paused && next < stream.size() && Sim::ticks() % 4 == 0)
            Sim::lineSend(static_cast<uint8_t>(stream[next++]));
    });

    int writes = 0;
    // The pass limit ends the loop if the stream stalls; the file comparison after it then fails
    // instead of the test hanging.
    for (int pass = 0; pass < 20000 && FileText("LOG.TXT").size() < stream.size(); ++pass) {
        // Quiet time, fill and file size are read before the pass, because the pass itself changes
        // them and its decision rests on the earlier values.
        int32_t quiet = CommPort::quietTime;
        unsigned waiting = CaptureBuffer::fill;
        size_t before = FileText("LOG.TXT").size();
        RunPasses(1);
        bool wrote = FileText("LOG.TXT").size() > before;
        // Checked in both directions on every pass: a write without the condition fails, and so
        // does the condition without a write.
        ASSERT_EQ(wrote, quiet > 1000 && waiting > 80)
            << "pass " << pass << ": quiet " << quiet << " ms, " << waiting << " waiting";
        writes += wrote;
    }
    EXPECT_EQ(FileText("LOG.TXT"), stream);
    // The first write takes at least 221 characters. At most 179 remain, which leave 121 of 300
    // free, so no second XOFF comes, and the quiet after the stream's end brings the second write.
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(Sim::lineWritten(), std::string({kXoff, kXon}));
    // 300 less 221 is 79, the first free room below 80.
    EXPECT_EQ(fillAtXoff, 221);
    EXPECT_GE(fileAtXon, 221);
}

// One row of the display-path table: the settings, what comes from the line, what is typed, and
// the exact file content expected.
struct Shown {
    const char* what;
    uint16_t terminalType;
    uint16_t halfDuplex;
    const char* received;
    const char* typed;
    const char* file;
};
void PrintTo(const Shown& c, std::ostream* os) { *os << c.what; }

// In the first row \xe9 is 0x69, the letter i, with bit 7 set, and is captured as ~i. \x8d is 13
// with bit 7 set and becomes <~13>, while the plain CR and LF go into the file unchanged.
const Shown kShown[] = {
    {"Monitor renders controls and bit 7 before capture", 3, 0, "A\x1b[B\x01\xe9\r\n\x8d", "",
     "A<27>[B<01>~i\r\n<~13>"},
    {"Monitor with half duplex captures the rendered typing", 3, 1, "", "\x01" "b", "<01>b"},
    {"VT102 captures the sequences as they came", 2, 0, "\x1b[1mhi\x1b[0m\r\n", "",
     "\x1b[1mhi\x1b[0m\r\n"},
    {"half duplex typing is captured with the echo", 2, 1, "", "ok", "ok"},
    {"full duplex typing is not shown, so not captured", 2, 0, "", "no", ""},
};

class CaptureShown : public CaptureTest, public ::testing::WithParamInterface<Shown> {};

TEST_P(CaptureShown, FileHoldsWhatTheDisplayPathShows) {
    const Shown& t = GetParam();
    SCOPED_TRACE(t.what);
    startCapture("log.txt");
    Settings.terminalType = t.terminalType;
    Settings.halfDuplex = t.halfDuplex;
    Sim::lineSend(t.received);
    Type(t.typed);
    // Stopping comes before the file is read because these few characters are too short to be
    // written at once; the stop must bring them to the file.
    stopCapture();
    EXPECT_EQ(FileText("LOG.TXT"), t.file);
    EXPECT_FALSE(Capturing);
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureShown, ::testing::ValuesIn(kShown), NameOf<Shown>);

// One row of the append table. The null pointers carry meaning: no file beforehand in existing,
// and no backup expected in kept.
struct Append {
    const char* what;
    const char* existing;  // nullptr: no such file
    const char* typed;
    const char* file;
    const char* kept;  // what LOG.TXT.~1~ holds afterwards; nullptr: no backup
};
void PrintTo(const Append& c, std::ostream* os) { *os << c.what; }

const Append kAppends[] = {
    {"plus sign appends", "old,", "+log.txt", "old,new", nullptr},
    {"plus sign creates a missing file", nullptr, "+log.txt", "new", nullptr},
    {"blanks before the plus sign", "old,", "  +log.txt", "old,new", nullptr},
    {"plus sign apart from the name", "old,", "+ log.txt", "old,new", nullptr},
    {"no plus sign starts anew and keeps the old file", "old,", "log.txt", "new", "old,"},
    {"a plus sign after the name does not append", "old,", "log.txt +", "new", "old,"},
};

class CaptureAppend : public CaptureTest, public ::testing::WithParamInterface<Append> {};

TEST_P(CaptureAppend, PlusSignAppendsToTheFile) {
    const Append& t = GetParam();
    SCOPED_TRACE(t.what);
    if (t.existing) WriteFile("LOG.TXT", t.existing);
    startCapture(t.typed);
    const std::string report = std::string("Now saving text in LOG.TXT") +
                               (t.kept ? ", old file kept as LOG.TXT.~1~ " : " ");
    EXPECT_EQ(ScreenAt(1, 3, report), report);
    Sim::lineSend("new");
    // Lets the program take the three characters off the line before the stop command is typed.
    RunUntilQuiet();
    stopCapture();
    EXPECT_EQ(FileText("LOG.TXT"), t.file);
    // Compares both ways, so a backup made where none is expected fails the row too.
    EXPECT_EQ(FileExists("LOG.TXT.~1~"), t.kept != nullptr);
    if (t.kept) {
        EXPECT_EQ(FileText("LOG.TXT.~1~"), t.kept);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureAppend, ::testing::ValuesIn(kAppends), NameOf<Append>);

// The two names differ only in case and both count as the old file. Each backup keeps its own
// spelling, and the numbers run on across them, ~1~ and then ~2~.
TEST_F(CaptureTest, EveryFileOfTheNameInAnyCaseIsKept) {
    WriteFile("Log.Txt", "mixed,");
    WriteFile("LOG.TXT", "upper,");
    startCapture("log.txt");
    const std::string report =
        "Now saving text in LOG.TXT, old files kept as LOG.TXT.~1~, Log.Txt.~2~ ";
    EXPECT_EQ(ScreenAt(1, 3, report), report);
    Sim::lineSend("new");
    RunUntilQuiet();
    stopCapture();
    EXPECT_EQ(FileText("LOG.TXT"), "new");
    EXPECT_FALSE(FileExists("Log.Txt"));
    EXPECT_EQ(FileText("LOG.TXT.~1~"), "upper,");
    EXPECT_EQ(FileText("Log.Txt.~2~"), "mixed,");
}

// Names written the host's way: a slash between directories, a whole path
// inside the drive; one outside the drives is refused with the reason.
TEST_F(CaptureTest, HostPathsInsideTheDriveAndRefusedOutside) {
    // The directory is made as Logs but typed as logs below: an existing directory is matched in
    // any case and keeps its spelling, while the new file's name is upper-cased.
    std::filesystem::create_directories(Sim::driveDirectory('C') + "/Logs");
    startCapture("logs/today.txt");
    EXPECT_TRUE(Capturing);
    stopCapture();
    EXPECT_TRUE(FileExists("Logs/TODAY.TXT"));
    startCapture(Sim::driveDirectory('C') + "/logs/late.txt");
    EXPECT_TRUE(Capturing);
    stopCapture();
    EXPECT_TRUE(FileExists("Logs/LATE.TXT"));
    startCapture("/tmp/outside.txt");
    EXPECT_FALSE(Capturing);
    const std::string report = "Can't create /TMP/OUTSIDE.TXT: outside the drives";
    EXPECT_EQ(ScreenAt(1, 3, report), report);
}

TEST_F(CaptureTest, NameIsUpperCasedAndReportedByEachCommand) {
    // The name ends at the blank, so the x after it has no part in the file name.
    startCapture("log.txt x");
    EXPECT_TRUE(Capturing);
    EXPECT_STREQ(CaptureFileName, "LOG.TXT");
    EXPECT_EQ(ScreenAt(1, 3, "Now saving text in LOG.TXT "), "Now saving text in LOG.TXT ");
    EXPECT_TRUE(FileExists("LOG.TXT"));
    EXPECT_FALSE(FileExists("log.txt"));

    // No name or CR is typed: while capture is on, the command answers with the report instead of
    // a prompt.
    Type("\x1b" "c");
    EXPECT_EQ(ScreenAt(1, 3, "Already collecting text in file LOG.TXT! "),
              "Already collecting text in file LOG.TXT! ");
    EXPECT_TRUE(Capturing);

    stopCapture();
    EXPECT_EQ(ScreenAt(1, 3, "Text collection stopped "), "Text collection stopped ");
    EXPECT_FALSE(Capturing);
    // The name outlives the capture; stopping clears only the Capturing state.
    EXPECT_STREQ(CaptureFileName, "LOG.TXT");

    stopCapture();
    EXPECT_EQ(ScreenAt(1, 3, "Not collecting text! "), "Not collecting text! ");
}

TEST_F(CaptureTest, EmptyAnswerDoesNothing) {
    Sim::consoleClear();
    // An answer of blanks alone counts as empty, so there is neither a file nor a report.
    Type("\x1b" "c  \r");
    EXPECT_FALSE(Capturing);
    EXPECT_EQ(Sim::consoleWritten().find("saving"), std::string::npos);
    EXPECT_EQ(Sim::consoleWritten().find("create"), std::string::npos);
    EXPECT_EQ(Sim::screenRow(1), std::string(80, ' '));
}

TEST_F(CaptureTest, NameThatCannotBeCreatedLeavesCaptureOff) {
    // The directory does not exist, and capture does not make it.
    startCapture("nodir\\x.txt");
    EXPECT_FALSE(Capturing);
    EXPECT_EQ(ScreenAt(1, 3, "Can't create NODIR\\X.TXT "), "Can't create NODIR\\X.TXT ");
}

TEST_F(CaptureTest, DiskThatStoresNothingEndsCapture) {
    startCapture("log.txt");
    useBuffer(100);
    // Set only after capture has started, so that creating the file succeeds and the first write
    // is what fails.
    Sim::setDiskRoom(0);
    Sim::lineTake();
    unsigned long bells = ConsoleModel::bellCount();
    // 99 characters leave one byte free, which makes CaptureCheck write without waiting for quiet.
    for (char ch : Pattern(99)) CaptureChar(static_cast<uint8_t>(ch));
    CaptureCheck();
    EXPECT_FALSE(Capturing);
    EXPECT_EQ(ScreenAt(1, 3, "Disk full collecting text in LOG.TXT! "),
              "Disk full collecting text in LOG.TXT! ");
    EXPECT_EQ(ConsoleModel::bellCount(), bells + 1);
    // XON goes out although nothing was stored, so the remote is not left paused when capture
    // ends.
    EXPECT_EQ(Sim::lineWritten(), std::string({kXoff, kXon}));
    EXPECT_EQ(FileText("LOG.TXT"), "");

    // What arrives next is shown at the terminal cursor, not after the
    // report, and is no longer collected.
    Sim::lineSend("more");
    RunUntilQuiet();
    EXPECT_EQ(ScreenAt(1, 3, "Disk full collecting text in LOG.TXT! "),
              "Disk full collecting text in LOG.TXT! ");
    EXPECT_EQ(BufferRowText(Settings.statusRow), "more");
    EXPECT_EQ(ScreenAt(Settings.statusRow, 0, "more"), "more");
    EXPECT_EQ(CaptureBuffer::fill, 0u);
}

// The write of a full buffer made for the next character finds the disk
// full in the same way.
TEST_F(CaptureTest, FullBufferOnAFullDiskEndsCapture) {
    startCapture("log.txt");
    useBuffer(100);
    Sim::setDiskRoom(0);
    // Character 101 forces the write from within CaptureChar, so capture ends here without any
    // CaptureCheck. The zero fill below shows that this character is not kept either.
    for (char ch : Pattern(101)) CaptureChar(static_cast<uint8_t>(ch));
    EXPECT_FALSE(Capturing);
    EXPECT_EQ(ScreenAt(1, 3, "Disk full collecting text in LOG.TXT!"),
              "Disk full collecting text in LOG.TXT!");
    EXPECT_EQ(CaptureBuffer::fill, 0u);
}

TEST_F(CaptureTest, PartWriteIsNotReportedButTheNextEmptyOneIs) {
    startCapture("log.txt");
    useBuffer(100);
    // Room for 50 of the 99 characters: the first write stores some bytes and capture goes on. The
    // second stores none, and that is what ends it.
    Sim::setDiskRoom(50);
    std::string first = Pattern(99);
    for (char ch : first) CaptureChar(static_cast<uint8_t>(ch));
    CaptureCheck();
    EXPECT_TRUE(Capturing);
    EXPECT_EQ(FileText("LOG.TXT"), first.substr(0, 50));

    for (char ch : Pattern(99)) CaptureChar(static_cast<uint8_t>(ch));
    CaptureCheck();
    EXPECT_FALSE(Capturing);
    EXPECT_EQ(ScreenAt(1, 3, "Disk full collecting text in LOG.TXT!"),
              "Disk full collecting text in LOG.TXT!");
    EXPECT_EQ(FileText("LOG.TXT"), first.substr(0, 50));
}

// Bytes that waited long while the line was busy are written only once it
// has been quiet for a second.
TEST_F(CaptureTest, FewBytesWaitForAQuietLine) {
    startCapture("log.txt");
    CaptureChar('a');
    Sim::advance(120);
    CommPort::quietTime = 0;
    // The character is now 126 ticks or 2016 ms old, past the 2 s limit, but the line has been
    // quiet for only 96 ms. The 57 ticks further on bring the quiet to 63 ticks, 1008 ms, and the
    // write.
    Sim::advance(6);
    CaptureCheck();
    EXPECT_EQ(FileText("LOG.TXT"), "");
    Sim::advance(57);
    CaptureCheck();
    EXPECT_EQ(FileText("LOG.TXT"), "a");
}

TEST_F(CaptureTest, QuittingWritesTheWaitingText) {
    startCapture("log.txt");
    Sim::lineSend("hello");
    RunUntilQuiet();
    Sim::advance(100);
    RunPasses(3);
    // Shows that the text is still waiting, so the content found after the exit can only come from
    // quitting.
    EXPECT_EQ(FileText("LOG.TXT"), "");
    EXPECT_EQ(Sim::runUntilExit([] { Type("\x1b" "q"); }), 0);
    EXPECT_EQ(FileText("LOG.TXT"), "hello");
}

// An ending signal (hang-up, terminate, interrupt, quit) leaves through
// exitProgram from wherever the program is: what waits is written, the
// remote paused by capture is let go, and capture ends.
TEST_F(CaptureTest, EndingSignalWritesTheWaitingText) {
    for (int code : {128 + 1, 128 + 15, 128 + 2, 128 + 3}) {
        SCOPED_TRACE(code);
        // Each code needs a fresh program, since the round before ended in an exit.
        Sim::reset();
        StartProgram();
        startCapture("log.txt");
        useBuffer(100);
        Sim::lineTake();
        // 25 characters in 100 leave 75 free: enough for an XOFF, too few for a write. Both the
        // file content and the XON must therefore come from the exit.
        std::string text = Pattern(25);
        EXPECT_EQ(Sim::runUntilExit([&] {
                      for (char ch : text) CaptureChar(static_cast<uint8_t>(ch));
                      Platform::exitProgram(code);
                  }),
                  code);
        EXPECT_EQ(FileText("LOG.TXT"), text);
        EXPECT_EQ(Sim::lineWritten(), std::string({kXoff, kXon}));
        EXPECT_FALSE(Capturing);
    }
}

}  // namespace
