// The receive command and its state machine against a simulated sender.
#include <filesystem>
#include <string>
#include <vector>

#include "kermit/kermit_commands.h"
#include "kermit_fixture.h"
#include "kermit_peer.h"

using kpeer::Packet;
using ktest::KermitTest;
using ktest::StatusText;

namespace {

class ReceiveTest : public KermitTest {
protected:
    void Receive(const std::string& answer = "*") {
        sender.attach();
        Sim::pushKeys(answer + "\r");
        ReceiveFiles();
    }

    std::string File(const std::string& name, char drive = 'C') {
        std::string content;
        if (!ktest::ReadHostFile(name, &content, drive)) return "<missing>";
        return content;
    }

    // The program's answers, as type and number: "Y0 Y1 N2 ...".
    std::string Answers() const {
        std::string s;
        for (const Packet& p : sender.answers) {
            if (!s.empty()) s += ' ';
            s += p.type + std::to_string(p.seq);
        }
        return s;
    }

    const std::string text = "Hello, Kermit\r\n~ # & \x01\x7f\r\n";
    const std::string binary = ktest::RandomBytes(7000, 2) + std::string(500, '\xff') + "~~~";
    kpeer::Sender sender;
};

TEST_F(ReceiveTest, BatchArrivesWithNamesConvertedAsCKermitDoes) {
    sender.batch = {{"a.txt", text}, {"B.BIN", binary}, {"Empty.Dat", ""}};
    Receive();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    EXPECT_EQ(File("A.TXT"), text);
    EXPECT_TRUE(File("B.BIN") == binary);
    EXPECT_EQ(File("EMPTY.DAT"), "");
    EXPECT_TRUE(sender.finished);
    // An all-upper-case name in lower case, any other as sent.
    for (const char* name : {"a.txt", "b.bin", "Empty.Dat"}) {
        EXPECT_TRUE(std::filesystem::exists(Sim::driveDirectory('C') + "/" + name)) << name;
    }
    EXPECT_EQ(Bells(), 2u);
    EXPECT_EQ(KermitFile.handle, 0);
}

// Run from the terminal loop: the result stays in view while what the line
// brought meanwhile is shown, for at least 3 s, and goes when the message
// line ages out after that.
TEST_F(ReceiveTest, ResultWindowStandsWhileLateTextIsShown) {
    sender.batch = {{"a.txt", text}};
    sender.attach();
    Sim::pushKeys("\x1b" "r" "*\r");
    RunUntilQuiet();
    ASSERT_EQ(StatusText(), "All Files Recieived");
    uint64_t end = Sim::ticks();
    Sim::setPeer(nullptr);
    std::string late;
    for (int i = 0; i < 60; ++i) late += "late line " + std::to_string(i) + "\r\n";
    Sim::lineSend(late);
    RunUntilQuiet();
    ASSERT_LT(Sim::ticks() - end, 3000u / 16);
    EXPECT_EQ(StatusText(), "All Files Recieived");
    while (Sim::ticks() < end + 3000 / 16 + 2) RunPasses(1);
    EXPECT_NE(StatusText(), "All Files Recieived");
}

struct InitCase {
    const char* theirs;
    const char* ours;
    const char* labels;
};

class ReceiveInitTest : public ReceiveTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(ReceiveInitTest, AcknowledgementCarriesOurParameters) {
    const InitCase& c = GetParam();
    sender.initData = c.theirs;
    sender.batch = {{"x", "xyz~~~~"}};
    Receive();
    ASSERT_FALSE(sender.answers.empty());
    EXPECT_EQ(sender.answers[0].type, 'Y');
    EXPECT_EQ(sender.answers[0].data, c.ours);
    EXPECT_EQ(ktest::ScreenAt(3, 57, 21), c.labels);
    EXPECT_EQ(File("X"), "xyz~~~~");
}

INSTANTIATE_TEST_SUITE_P(Fields, ReceiveInitTest,
                         ::testing::Values(
                             // Without parity a "Y" is answered with "N": no prefixing.
                             InitCase{"~* @-#Y1~", "~H @-#N1~", " (KERMIT)       (rpt)"},
                             InitCase{"~* @-#&1~", "~H @-#&1~", " (KERMIT) (ebq) (rpt)"},
                             InitCase{"~* @-#N1~", "~H @-#N1~", " (KERMIT)       (rpt)"},
                             InitCase{"~* @-#N1 ", "~H @-#N1 ", " (KERMIT)            "},
                             // REPT missing: no repeat counts
                             InitCase{"~* @-#N1", "~H @-#N1 ", " (KERMIT)            "},
                             // C-Kermit's field is longer: read as nine
                             InitCase{"~/ @-#Y3~^>J)0___N\"U1A", "~H @-#N1~", " (KERMIT)       (rpt)"}));

struct NameCase {
    const char* answer;
    const char* sent;
    const char* stored;  // relative to drive C:'s directory; "" when refused
};

class ReceiveNameTest : public ReceiveTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ReceiveNameTest, TargetDirectoryAndReceivedName) {
    const NameCase& c = GetParam();
    const std::string driveB = Sim::driveDirectory('C') + "/driveb";
    std::filesystem::create_directory(driveB);
    Sim::mapDrive('B', driveB);
    std::filesystem::create_directory(Sim::driveDirectory('C') + "/DL");
    sender.batch = {{c.sent, "content"}};
    Receive(c.answer);
    if (std::string(c.stored).empty()) {
        EXPECT_EQ(StatusText(), "File Not Transferred");
        // The header was not acknowledged: only the send-init was, and the
        // sender is told with an error packet.
        EXPECT_EQ(Answers(), "Y0 E1");
        EXPECT_EQ(Bells(), 3u);
        return;
    }
    EXPECT_EQ(StatusText(), "All Files Recieived");
    std::string content;
    EXPECT_TRUE(ktest::ReadHostFile(c.stored, &content));
    EXPECT_EQ(content, "content");
    // The name in its stored case.
    EXPECT_TRUE(std::filesystem::exists(Sim::driveDirectory('C') + "/" + c.stored)) << c.stored;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReceiveNameTest,
    ::testing::Values(NameCase{"B:", "D:\\TMP\\X.DAT", "driveb/x.dat"},
                      NameCase{"*", "D:\\TMP\\X.DAT", "x.dat"},
                      NameCase{"\\DL", "x.dat", "x.dat"},  // no final separator: the root
                      NameCase{"\\DL\\", "x.dat", "DL/x.dat"},
                      NameCase{"dl\\", "Mixed.Case", "DL/Mixed.Case"},
                      NameCase{"*", "FIRMWARE-V1.2.3.TAR.GZ", "firmware-v1.2.3.tar.gz"},
                      NameCase{"*", "My Firmware-v1.2.3.tar.gz", "My Firmware-v1.2.3.tar.gz"},
                      NameCase{"*", "2027", "2027"},
                      // Whatever the option character, '/' ends the directory of the sent name.
                      NameCase{"*", "../../../etc/passwd", "passwd"},
                      NameCase{"*", "C:..\\up", "up"},
                      NameCase{"\\DL\\", "a/b\\c:d", "DL/d"},
                      // Names that cannot be files.
                      NameCase{"*", "", ""},
                      NameCase{"*", ".", ""},
                      NameCase{"*", "..", ""},
                      NameCase{"*", "DIR\\", ""},
                      NameCase{"*", "a/..", ""},
                      NameCase{"*", "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", ""},
                      NameCase{"\\NOSUCH\\", "x.dat", ""}));

TEST_F(ReceiveTest, NameTooLongWithTheDirectoryIsRefused) {
    const std::string dir(60, 'D');
    std::filesystem::create_directory(Sim::driveDirectory('C') + "/" + dir);
    sender.batch = {{std::string(19, 'n'), "content"}};  // 61 + 19 = 80 characters
    Receive(dir + "\\");
    EXPECT_EQ(StatusText(), "File Not Transferred");
}

TEST_F(ReceiveTest, NameOf79CharactersWithTheDirectoryFits) {
    const std::string dir(60, 'D');
    std::filesystem::create_directory(Sim::driveDirectory('C') + "/" + dir);
    sender.batch = {{std::string(18, 'n'), "content"}};
    Receive(dir + "\\");
    EXPECT_EQ(StatusText(), "All Files Recieived");
}

TEST_F(ReceiveTest, AnExistingFileIsReplacedAndKeptAsABackup) {
    ktest::WriteHostFile("X.DAT", std::string(3000, 'o'));
    sender.batch = {{"x.dat", "new"}};
    Receive();
    EXPECT_EQ(File("X.DAT"), "new");
    EXPECT_EQ(File("X.DAT.~1~"), std::string(3000, 'o'));
    const std::string row = "File: x.dat, old file kept as X.DAT.~1~ ";
    EXPECT_EQ(Sim::screenRow(2).substr(3, row.size()), row);
}

TEST_F(ReceiveTest, RepeatedSendInitGetsTheSameAnswerAgain) {
    sender.batch = {{"x", "abc"}};
    // The header goes out after the send-init again, as if our answer was lost.
    sender.script = [this](size_t index, int n, std::string& wire) {
        if (index == 1 && n == 0) wire = kpeer::Frame('S', 0, sender.initData) + wire;
        return true;
    };
    Receive();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    ASSERT_GE(sender.answers.size(), 2u);
    EXPECT_EQ(sender.answers[1].type, 'Y');
    EXPECT_EQ(sender.answers[1].seq, 0);
    EXPECT_EQ(sender.answers[1].data, sender.answers[0].data);
    EXPECT_EQ(File("X"), "abc");
}

TEST_F(ReceiveTest, RepeatedDataPacketIsAcknowledgedAndNotWrittenTwice) {
    // Before the second data packet (plan index 3) the first comes again.
    sender.script = [this](size_t index, int n, std::string& wire) {
        if (index == 3 && n == 0) {
            const Packet& d = sender.plan[2];
            wire = kpeer::Frame(d.type, d.seq, d.data) + wire;
        }
        return true;
    };
    sender.batch = {{"x", text + text + text}};
    Receive();
    ASSERT_EQ(sender.plan.at(3).type, 'D');
    EXPECT_EQ(File("X"), text + text + text);
    EXPECT_NE(Answers().find("Y2 Y2 Y3"), std::string::npos) << Answers();
}

TEST_F(ReceiveTest, RepeatedHeaderAndEndOfFileAreAcknowledgedAgain) {
    sender.batch = {{"x", "one"}, {"y", "two"}};
    // Plan: S F(1) D(2) Z(3) F(4) D(5) Z(6) B(7).
    sender.script = [this](size_t index, int n, std::string& wire) {
        if ((index == 2 || index == 4) && n == 0) {
            const Packet& before = sender.plan[index - 1];
            wire = kpeer::Frame(before.type, before.seq, before.data) + wire;
        }
        return true;
    };
    Receive();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    EXPECT_EQ(Answers(), "Y0 Y1 Y1 Y2 Y3 Y3 Y4 Y5 Y6 Y7");
    EXPECT_EQ(File("X"), "one");
    EXPECT_EQ(File("Y"), "two");
}

TEST_F(ReceiveTest, EndOfBatchIsAcknowledgedWithItsNumber) {
    sender.batch = {{"x", ""}};
    Receive();
    // S F Z B: the break is number 3.
    EXPECT_EQ(Answers(), "Y0 Y1 Y2 Y3");
    EXPECT_EQ(KermitTransfer.seq, 3);
}

TEST_F(ReceiveTest, DamagedPacketIsAnsweredWithANak) {
    sender.batch = {{"x", text}};
    sender.script = [](size_t index, int n, std::string& wire) {
        if (index == 2 && n == 0) wire[wire.size() - 2] ^= 1;  // a wrong check
        return true;
    };
    Receive();
    EXPECT_EQ(File("X"), text);
    EXPECT_EQ(Answers().substr(0, 12), "Y0 Y1 N2 Y2 ");
}

TEST_F(ReceiveTest, SilenceBringsANakAfterThirtySeconds) {
    sender.batch = {{"x", "abc"}};
    sender.timeoutTicks = 1000000;  // this sender never times out itself
    uint64_t lostAt = 0;
    sender.script = [&](size_t index, int n, std::string&) {
        if (index == 2 && n == 0) {
            lostAt = Sim::ticks();
            return false;
        }
        return true;
    };
    Receive();
    EXPECT_EQ(File("X"), "abc");
    // The first send-init went out before the command emptied the line, so
    // the sender hears a NAK first too.
    EXPECT_EQ(Answers(), "N0 Y0 Y1 N2 Y2 Y3 Y4");
    // Thirty attempts of a second (63 ticks); the looks take no time.
    EXPECT_EQ(sender.answerTicks.at(3) - lostAt, 30u * 63u);
}

TEST_F(ReceiveTest, MalformedDataFieldIsAskedForAgain) {
    sender.batch = {{"x", "abc"}};
    // Same check on the wire, but the field ends inside a prefix.
    sender.script = [](size_t index, int n, std::string& wire) {
        if (index == 2 && n == 0) wire = kpeer::Frame('D', 2, "ab#");
        return true;
    };
    Receive();
    EXPECT_EQ(File("X"), "abc");
    EXPECT_EQ(Answers(), "Y0 Y1 N2 Y2 Y3 Y4");
}

TEST_F(ReceiveTest, ControlBytesInReceivedNamesBecomeDollarSigns) {
    sender.batch = {{"A\x1b[2JB", "1"}, {"new\nline", "2"}, {"x\r", "3"}, {"caf\xc3\xa9", "4"}};
    Receive();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    EXPECT_EQ(File("A$[2JB"), "1");
    EXPECT_EQ(File("NEW$LINE"), "2");
    EXPECT_EQ(File("X$"), "3");
    EXPECT_EQ(File("CAFC)"), "4");  // bit 7 cleared, as in MODEM7 names
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Sim::driveDirectory('C')),
                            std::filesystem::directory_iterator()),
              4);

}

TEST_F(ReceiveTest, ANameIsDecodedByThePrefixRulesBeforeItIsMapped) {
    // ~* @-#Y1~: control prefix '#', repeat prefix '~'.
    sender.batch = {{"NEW#JLINE", "1"}, {"A##B", "2"}, {"X#~Y", "3"}};
    Receive();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    EXPECT_EQ(File("NEW$LINE"), "1");
    EXPECT_EQ(File("A#B"), "2");
    EXPECT_EQ(File("X~Y"), "3");
}

TEST_F(ReceiveTest, AnErrorTextIsShownWithItsControlBytesVisible) {
    sender.batch = {{"y", binary}};
    sender.replace[3] = Packet{'E', 3, "boom\x1b[3;5r\n"};
    Sim::consoleClear();
    Receive();
    EXPECT_EQ(StatusText(), "Remote: \"boom^[[3;5r^J\"");
    EXPECT_EQ(Sim::consoleWritten().find("boom\x1b"), std::string::npos);
}

// The text is prefixed as data are; it is shown decoded, and safe.
TEST_F(ReceiveTest, AnErrorTextIsShownDecoded) {
    struct Case {
        const char* sent;
        const char* shown;
    };
    const Case cases[] = {{"Disk full#M#J", "Disk full^M^J"},
                          {"100## done", "100# done"},
                          {"#[[2J cleared", "^[[2J cleared"},
                          {"ends in #", "ends in #"}};  // cut off: shown as it came
    for (const Case& c : cases) {
        sender = kpeer::Sender{};
        sender.batch = {{"y", binary}};
        sender.replace[3] = Packet{'E', 3, c.sent};
        Receive();
        EXPECT_EQ(StatusText(), std::string("Remote: \"") + c.shown + "\"") << c.sent;
    }
}

TEST_F(ReceiveTest, ErrorPacketShowsTheRemoteText) {
    sender.batch = {{"x", binary}};
    sender.replace[3] = Packet{'E', 3, "Can't open file"};
    Receive();
    EXPECT_EQ(StatusText(), "Remote: \"Can't open file\"");
    // The file keeps what had arrived.
    EXPECT_EQ(File("X").size(), kpeer::Decode(sender.plan[2].data, kpeer::FromInit(sender.answers.at(0).data)).size());
    EXPECT_EQ(KermitFile.handle, 0);
    EXPECT_EQ(Bells(), 3u);
}

struct WrongCase {
    size_t index;  // in the plan S F(1) D(2) D(3) ...
    Packet packet;
};

class ReceiveWrongTest : public ReceiveTest, public ::testing::WithParamInterface<WrongCase> {};

TEST_P(ReceiveWrongTest, UnexpectedTypeOrNumberAborts) {
    const WrongCase& c = GetParam();
    sender.batch = {{"x", binary}};
    sender.replace[c.index] = c.packet;
    Receive();
    EXPECT_EQ(StatusText(), "File Not Transferred");
    EXPECT_EQ(KermitFile.handle, 0);
}

INSTANTIATE_TEST_SUITE_P(Packets, ReceiveWrongTest,
                         ::testing::Values(WrongCase{2, Packet{'X', 2, ""}},   // unknown type
                                           WrongCase{2, Packet{'D', 7, "q"}},  // out of order
                                           WrongCase{2, Packet{'B', 2, ""}},   // batch ends in a file
                                           WrongCase{2, Packet{'Z', 5, ""}},
                                           WrongCase{1, Packet{'D', 1, "q"}},  // data before the header
                                           WrongCase{1, Packet{'F', 5, "x"}},
                                           WrongCase{1, Packet{'Z', 9, ""}},
                                           WrongCase{1, Packet{'S', 1, "~* @-#N1~"}},
                                           WrongCase{0, Packet{'D', 0, "q"}}));  // no send-init

TEST_F(ReceiveTest, AFullDiskIsReportedAndTheEndOfFileNotAcknowledged) {
    sender.batch = {{"x", binary}, {"y", "more"}};
    Sim::setDiskRoom(2000);
    Receive();
    EXPECT_EQ(StatusText(), "Disk Full, File Not Transferred");
    EXPECT_FALSE(sender.finished);
    EXPECT_LE(File("X").size(), 2000u);
    EXPECT_EQ(File("Y"), "<missing>");
}

TEST_F(ReceiveTest, AFullDiskAtTheEndOfFileIsReportedToo) {
    sender.batch = {{"x", std::string(100, 'q')}};
    Sim::setDiskRoom(50);
    Receive();
    EXPECT_EQ(StatusText(), "Disk Full, File Not Transferred");
    // Header and data acknowledged, the end of file not: the sender is told.
    EXPECT_EQ(Answers(), "Y0 Y1 Y2 E3");
}

TEST_F(ReceiveTest, CancelKeyAndNoGivesUpKeepingWhatArrived) {
    sender.batch = {{"x", text + binary}};
    sender.timeoutTicks = 1000000;
    // The second data packet never comes; the user presses the cancel key.
    sender.script = [](size_t index, int n, std::string&) {
        if (index == 3 && n == 0) Sim::pushKeyAt(Sim::ticks() + 300, Settings.cancelKey);
        return index < 3;
    };
    ktest::AnswerWhenAsked("Keep trying?", "n");
    Receive();
    EXPECT_EQ(StatusText(), "File Not Transferred");
    EXPECT_EQ(File("X").substr(0, text.size()), text);
    EXPECT_EQ(KermitFile.handle, 0);
}

TEST_F(ReceiveTest, TriesUsedUpAtTheSendInitAsk) {
    sender.script = [](size_t, int, std::string&) { return false; };  // a silent line
    ktest::AnswerWhenAsked("Keep trying?", "yn");
    Receive();
    EXPECT_EQ(StatusText(), "File Not Transferred");
    // Forty NAKs of 0, forty more after "y".
    std::string naks;
    for (int i = 0; i < 80; ++i) naks += i == 0 ? "N0" : " N0";
    EXPECT_EQ(Answers(), naks);
}

TEST_F(ReceiveTest, NoAnswerNoTransfer) {
    sender.batch = {{"x", "abc"}};
    Receive("");
    EXPECT_TRUE(sender.answers.empty());
    EXPECT_EQ(File("X"), "<missing>");
}

TEST_F(ReceiveTest, EightBitPrefixingWithEvenParity) {
    Settings.parity = 2;
    sender.stripParity = true;
    sender.initData = "~* @-#Y1~";
    sender.batch = {{"b.bin", binary}};
    Receive();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    EXPECT_TRUE(File("B.BIN") == binary);
    EXPECT_EQ(sender.answers[0].data, "~H @-#&1~");
}

TEST_F(ReceiveTest, WindowCountsThePacketsOfTheFile) {
    sender.batch = {{"b.bin", binary}};
    size_t shown = 0;
    sender.script = [&](size_t index, int, std::string&) {
        if (sender.plan.size() > 1 && index + 1 == sender.plan.size()) shown = std::stoul(Sim::screenRow(3).substr(10, 5));
        return true;
    };
    Receive();
    // When the end of file is acknowledged the window counts every data packet.
    EXPECT_EQ(shown, sender.plan.size() - 4);
    EXPECT_EQ(ktest::Trimmed(Sim::screenRow(2).substr(9, 50)), "b.bin");
}

}  // namespace
