// The send command and its state machine against a simulated receiver.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kermit/kermit_commands.h"
#include "kermit_fixture.h"
#include "kermit_peer.h"
#include "ui/prompts.h"

using kpeer::Packet;
using kpeer::Reply;
using ktest::KermitTest;
using ktest::StatusText;

namespace {

class SendTest : public KermitTest {
protected:
    void SetUp() override {
        KermitTest::SetUp();
        ktest::WriteHostFile("a.txt", text);
        ktest::WriteHostFile("b.bin", binary);
        ktest::WriteHostFile("empty.dat", "");
    }

    void Send(const std::string& list) {
        receiver.attach();
        Sim::pushKeys(list + "\r");
        SendFiles();
    }

    std::string Types() const {
        std::string t;
        for (const Packet& p : receiver.packets) t += p.type;
        return t;
    }

    // Packets of a type, in order.
    std::vector<Packet> Of(char type) const {
        std::vector<Packet> out;
        for (const Packet& p : receiver.packets) {
            if (p.type == type) out.push_back(p);
        }
        return out;
    }

    const std::string text = "First line\r\nSecond line ~ # & \r\n\tend\r\n";
    const std::string binary = ktest::RandomBytes(6000, 1) + std::string(300, 'Z') + "~~~###&&&";
    kpeer::Receiver receiver;
};

TEST_F(SendTest, BatchArrivesWhole) {
    Send("a.txt b.bin empty.dat");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_EQ(receiver.names, (std::vector<std::string>{"A.TXT", "B.BIN", "EMPTY.DAT"}));
    EXPECT_EQ(receiver.files["A.TXT"], text);
    EXPECT_TRUE(receiver.files["B.BIN"] == binary);
    EXPECT_EQ(receiver.files["EMPTY.DAT"], "");
    // Numbers run on through the batch and wrap from 63 to 0.
    ASSERT_GT(receiver.packets.size(), 64u);
    for (size_t i = 0; i < receiver.packets.size(); ++i) {
        EXPECT_EQ(receiver.packets[i].seq, static_cast<int>(i % 64)) << i;
    }
    EXPECT_EQ(receiver.packets.back().type, 'B');
    EXPECT_STREQ(KermitTransfer.message, "File Not Transferred");
}

TEST_F(SendTest, FirstPacketIsOurSendInit) {
    Send("empty.dat");
    ASSERT_FALSE(receiver.packets.empty());
    EXPECT_EQ(receiver.packets[0].type, 'S');
    EXPECT_EQ(receiver.packets[0].data, "~H @-#N1~");
}

TEST_F(SendTest, EmptyFileIsAHeaderOneEmptyDataPacketAndEndOfFile) {
    Send("empty.dat");
    EXPECT_EQ(Types(), "SFDZB");
    EXPECT_EQ(Of('D').at(0).data, "");
    EXPECT_EQ(Of('Z').at(0).data, "");
}

TEST_F(SendTest, ANameIsPrefixedLikeData) {
    // A prefix character or a control byte in a host name reaches the
    // receiver as itself.
    ktest::WriteHostFile("a#b.txt", "1");
    ktest::WriteHostFile("c~\x1b.txt", "2");
    Send("a#b.txt c~?.txt");
    ASSERT_EQ(receiver.names.size(), 2u);
    EXPECT_EQ(receiver.names[0], "A##B.TXT");
    EXPECT_EQ(receiver.names[1], "C#~#[.TXT");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
}

TEST_F(SendTest, EndsWithTheBellsOfSuccess) {
    Send("empty.dat");
    // "\aEnd of File", "\aLast File Sent OK" and two beeps.
    EXPECT_EQ(Bells(), 4u);
}

TEST_F(SendTest, LostAcknowledgementsBringThePacketAgain) {
    receiver.script = [](const Packet&, int n) { return n % 4 == 2 ? Reply::kSilent : Reply::kAnswer; };
    Send("b.bin");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_TRUE(receiver.files["B.BIN"] == binary);
    // The packet after a silence is the same packet.
    for (size_t i = 2; i + 1 < receiver.packets.size(); i += 4) {
        EXPECT_EQ(receiver.packets[i + 1].type, receiver.packets[i].type) << i;
        EXPECT_EQ(receiver.packets[i + 1].seq, receiver.packets[i].seq) << i;
        EXPECT_EQ(receiver.packets[i + 1].data, receiver.packets[i].data) << i;
    }
}

TEST_F(SendTest, SilenceCostsThirtySecondsBeforeTheResend) {
    // The tick at which each packet came.
    std::vector<uint64_t> at;
    receiver.script = [&at](const Packet&, int n) {
        at.push_back(Sim::ticks());
        return n == 1 ? Reply::kSilent : Reply::kAnswer;
    };
    Send("empty.dat");
    EXPECT_EQ(Types(), "SFFDZB");
    // Thirty attempts of a second (63 ticks); the looks take no time.
    ASSERT_GE(at.size(), 3u);
    EXPECT_EQ(at[2] - at[1], 30u * 63u);
}

TEST_F(SendTest, NakOfTheCurrentPacketSendsItAgain) {
    receiver.script = [](const Packet& p, int n) {
        return p.type == 'D' && n % 2 == 0 ? Reply::kNak : Reply::kAnswer;
    };
    Send("a.txt");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_EQ(receiver.files["A.TXT"], text);
    const std::vector<Packet> data = Of('D');
    ASSERT_EQ(data.size() % 2, 0u);
    for (size_t i = 0; i < data.size(); i += 2) EXPECT_EQ(data[i].data, data[i + 1].data);
}

TEST_F(SendTest, NakOfTheNextNumberCountsAsAcknowledgement) {
    receiver.script = [](const Packet& p, int) {
        return p.type == 'S' ? Reply::kAnswer : Reply::kNakNext;
    };
    Send("a.txt b.bin");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_TRUE(receiver.files["B.BIN"] == binary);
    for (size_t i = 0; i < receiver.packets.size(); ++i) {
        EXPECT_EQ(receiver.packets[i].seq, static_cast<int>(i % 64)) << "nothing sent twice";
    }
}

TEST_F(SendTest, NakOfTheSendInitKeepsAsking) {
    receiver.script = [](const Packet& p, int n) {
        return p.type == 'S' && n < 3 ? Reply::kNak : Reply::kAnswer;
    };
    Send("empty.dat");
    EXPECT_EQ(Types(), "SSSSFDZB");
}

TEST_F(SendTest, AcknowledgementOfAnotherNumberIsIgnored) {
    receiver.script = [](const Packet&, int n) { return n == 2 ? Reply::kRaw : Reply::kAnswer; };
    receiver.raw = kpeer::Frame('Y', 9, "");
    Send("empty.dat");
    // The data packet goes out again after the wait, then the batch completes.
    EXPECT_EQ(Types(), "SFDDZB");
}

TEST_F(SendTest, ErrorPacketEndsTheTransferWithTheRemoteText) {
    receiver.script = [](const Packet& p, int) { return p.type == 'D' ? Reply::kError : Reply::kAnswer; };
    receiver.errorText = "Disk full on B:";
    Send("a.txt b.bin");
    EXPECT_EQ(StatusText(), "Remote: \"Disk full on B:\"");
    EXPECT_EQ(Types(), "SFD");
    EXPECT_EQ(KermitFile.handle, 0);  // closed
    EXPECT_EQ(Bells(), 3u);           // two for the abort, one with the message
}

TEST_F(SendTest, UnexpectedPacketTypeAborts) {
    receiver.script = [](const Packet& p, int) {
        return p.type == 'Z' ? Reply::kWrongType : Reply::kAnswer;
    };
    Send("a.txt");
    EXPECT_EQ(StatusText(), "File Not Transferred");
    // The receiver is told, with the text the window shows.
    EXPECT_EQ(Types().substr(Types().size() - 2), "ZE");
    EXPECT_EQ(receiver.packets.back().data, "File Not Transferred");
    EXPECT_EQ(KermitFile.handle, 0);
}

TEST_F(SendTest, TriesUsedUpAskAndGiveUpOnNo) {
    receiver.script = [](const Packet&, int) { return Reply::kSilent; };
    ktest::AnswerWhenAsked("Keep trying?", "yn");
    Send("a.txt");
    EXPECT_EQ(StatusText(), "File Not Transferred");
    // Forty tries, forty more after "y", then "n".
    EXPECT_EQ(Types(), std::string(80, 'S'));
}

TEST_F(SendTest, TheReceiversTimeSetsTheTries) {
    receiver.initData = "~5 @-#N1~";  // TIME 21
    receiver.script = [](const Packet& p, int) {
        return p.type == 'S' ? Reply::kAnswer : Reply::kSilent;
    };
    ktest::AnswerWhenAsked("Keep trying?", "n");
    Send("a.txt");
    EXPECT_EQ(Types(), "S" + std::string(21, 'F') + "E");
    EXPECT_EQ(StatusText(), "File Not Transferred");
}

TEST_F(SendTest, CancelKeyOffersToGiveUp) {
    receiver.script = [](const Packet& p, int) {
        return p.type == 'D' ? Reply::kSilent : Reply::kAnswer;
    };
    ktest::AnswerWhenAsked("Keep trying?", "n");
    Sim::setPeer(nullptr);
    receiver.attach();
    Sim::pushKeys("a.txt\r");
    // Pressed while the program waits for the answer to its first data packet.
    Sim::pushKeyAt(Sim::ticks() + 400, Settings.cancelKey);
    const unsigned long before = Bells();
    SendFiles();
    EXPECT_EQ(StatusText(), "File Not Transferred");
    EXPECT_EQ(Types(), "SFDE");
    // Three before the question (the tries are pushed past the limit), one with the message.
    EXPECT_EQ(Bells() - before, 4u);
}

TEST_F(SendTest, FileNotFoundInTheMiddleOfTheListYes) {
    ktest::AnswerWhenAsked("File not Found, try next one?", "y");
    Send("a.txt nope.txt empty.dat");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_EQ(receiver.names, (std::vector<std::string>{"A.TXT", "EMPTY.DAT"}));
}

TEST_F(SendTest, FileNotFoundInTheMiddleOfTheListNo) {
    bool askedAfterFirstFile = false;
    std::string fileField;
    receiver.script = [&](const Packet& p, int) {
        if (p.type == 'B') {
            askedAfterFirstFile = true;
            fileField = Sim::screenRow(2).substr(9, 8);
        }
        return Reply::kAnswer;
    };
    ktest::AnswerWhenAsked("File not Found, try next one?", "n");
    Send("a.txt nope.txt empty.dat");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_EQ(receiver.names, std::vector<std::string>{"A.TXT"});
    EXPECT_EQ(Types().back(), 'B');
    EXPECT_TRUE(askedAfterFirstFile);
    EXPECT_EQ(fileField, "nope.txt");  // the word is shown as the file name
}

TEST_F(SendTest, NoFileAtAllStillExchangesTheSendInit) {
    ktest::AnswerWhenAsked("File not Found, try next one?", "y");
    Send("nope.txt");
    EXPECT_EQ(Types(), "SE");
    EXPECT_EQ(StatusText(), "File Not Transferred");
}

TEST_F(SendTest, NoWordsNoTransfer) {
    Send("  ");
    EXPECT_TRUE(receiver.packets.empty());
}

TEST_F(SendTest, WildcardSendsOrdinaryFilesOnly) {
    std::filesystem::create_directory(Sim::driveDirectory('C') + "/SUB");
    ktest::WriteHostFile("SUB/inner.txt", "inner");
    Send("*.*");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    std::vector<std::string> names = receiver.names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.BIN", "EMPTY.DAT"}));
}

TEST_F(SendTest, ADirectoryWordIsNotWidened) {
    std::filesystem::create_directory(Sim::driveDirectory('C') + "/DOCS");
    ktest::WriteHostFile("DOCS/inner.txt", "inner");
    ktest::AnswerWhenAsked("File not Found, try next one?", "y");
    Send("docs a.txt");
    EXPECT_EQ(receiver.names, std::vector<std::string>{"A.TXT"});
}

TEST_F(SendTest, PathsSendTheNameOnly) {
    std::filesystem::create_directory(Sim::driveDirectory('C') + "/DOCS");
    ktest::WriteHostFile("DOCS/inner.txt", "inner");
    Send("docs\\inner.txt");
    EXPECT_EQ(receiver.names, std::vector<std::string>{"INNER.TXT"});
    EXPECT_EQ(receiver.files["INNER.TXT"], "inner");
}

TEST_F(SendTest, ReceiverThatDeclinesRepeatCountsGetsNone) {
    // A blank, a letter (U-Boot answers "N"), another prefix than ours.
    for (const char* init : {"~H @-#N1 ", "~H @-#N1N", "~H @-#N1`"}) {
        receiver = kpeer::Receiver{};
        receiver.initData = init;
        Send("b.bin");
        EXPECT_TRUE(receiver.files["B.BIN"] == binary) << init;
        // Without repeat counts every Z of the run goes out.
        size_t zs = 0;
        for (const Packet& p : Of('D')) zs += static_cast<size_t>(std::count(p.data.begin(), p.data.end(), 'Z'));
        EXPECT_GE(zs, 300u) << init;
        EXPECT_EQ(ktest::ScreenAt(3, 57, 21), " (KERMIT)            ") << init;
    }
}

TEST_F(SendTest, RepeatCountsShortenRuns) {
    receiver.initData = "~H @-#N1~";
    Send("b.bin");
    bool sawRun = false;
    for (const Packet& p : Of('D')) sawRun = sawRun || p.data.find("~~Z") != std::string::npos;
    EXPECT_TRUE(sawRun);
    EXPECT_EQ(ktest::ScreenAt(3, 57, 21), " (KERMIT)       (rpt)");
}

TEST_F(SendTest, EightBitPrefixingWithEvenParity) {
    Settings.parity = 2;
    receiver.stripParity = true;
    receiver.initData = "~H @-#Y1~";
    Send("b.bin");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_EQ(receiver.packets[0].data, "~H @-#&1~");
    EXPECT_TRUE(receiver.files["B.BIN"] == binary);
    EXPECT_EQ(ktest::ScreenAt(3, 57, 21), " (KERMIT) (ebq) (rpt)");
}

TEST_F(SendTest, ReceiverWithoutRoomForDataStillGetsTheFile) {
    receiver.initData = " H @-#N1~";
    Send("a.txt");
    EXPECT_EQ(receiver.files["A.TXT"], text);
    for (const Packet& p : Of('D')) EXPECT_LE(p.data.size(), 6u);
}

TEST_F(SendTest, PacketsNeverExceedTheReceiversLength) {
    receiver.initData = "IH @-#N1~";  // MAXL 41
    Send("b.bin");
    EXPECT_TRUE(receiver.files["B.BIN"] == binary);
    for (const Packet& p : Of('D')) EXPECT_LE(p.data.size() + 3, 41u);
}

TEST_F(SendTest, WindowShowsTheFileAndItsPackets) {
    size_t shownAtEnd = 0;
    receiver.script = [&](const Packet& p, int) {
        if (p.type == 'Z') {
            EXPECT_EQ(ktest::Trimmed(Sim::screenRow(2).substr(9, 50)), "b.bin");  // the name on the disk
            shownAtEnd = std::stoul(Sim::screenRow(3).substr(10, 5));
        }
        return Reply::kAnswer;
    };
    Send("b.bin");
    EXPECT_EQ(shownAtEnd, Of('D').size());
}

}  // namespace

namespace {

TEST_F(SendTest, AYesToOurNoLeavesEightBitBytesAsTheyAre) {
    receiver.initData = "~/ @-#Y1~^>J)0___N\"U1A";  // C-Kermit's answer
    Send("b.bin");
    EXPECT_TRUE(receiver.files["B.BIN"] == binary);
    bool raw = false;
    for (const Packet& p : Of('D')) {
        for (unsigned char c : p.data) raw = raw || c >= 0x80;
    }
    EXPECT_TRUE(raw);
    EXPECT_EQ(ktest::ScreenAt(3, 57, 21), " (KERMIT)       (rpt)");
}

TEST_F(SendTest, FrozenDisplayStillShowsTheEnd) {
    Sim::pushKeys("a.txt\r\x13");
    receiver.attach();
    SendFiles();
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_FALSE(TransferWindow::frozen);
}

}  // namespace

namespace {

TEST_F(SendTest, AFoundNameTooLongForThePathCannotBeOpened) {
    std::filesystem::remove(Sim::driveDirectory('C') + "/a.txt");
    std::filesystem::remove(Sim::driveDirectory('C') + "/b.bin");
    std::filesystem::remove(Sim::driveDirectory('C') + "/empty.dat");
    // Cut to 79 characters the long name would name the other file.
    ktest::WriteHostFile(std::string(90, 'L'), "long");
    ktest::WriteHostFile(std::string(79, 'L'), "short");
    Send("*.*");
    EXPECT_EQ(StatusText(), "File Not Transferred");
    EXPECT_LE(receiver.names.size(), 1u);
    for (const auto& [name, content] : receiver.files) EXPECT_EQ(content, "short");
    EXPECT_EQ(KermitFile.handle, 0);
}

}  // namespace
