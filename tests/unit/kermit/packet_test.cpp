// Packets on the wire: framing, the folded checksum, the limits of reading,
// and the send-init parameters.
#include <bitset>
#include <cstring>
#include <string>

#include "kermit_fixture.h"
#include "kermit_peer.h"
#include "machine/comm_port.h"

using ktest::KermitTest;
using ktest::ScreenAt;

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

class PacketTest : public KermitTest {
protected:
    void SetUp() override {
        KermitTest::SetUp();
        ResetKermitTransfer();
    }

    // Reads one packet; the result and what it wrote.
    struct Read {
        uint8_t type;
        int length;
        int seq;
        std::string data;
    };
    Read ReadOne() {
        Read r{0, -1, -1, ""};
        std::memset(KermitTransfer.inData, 'z', sizeof KermitTransfer.inData);
        r.type = ReadPacket(&r.length, &r.seq, KermitTransfer.inData);
        if (r.type != 0) r.data.assign(reinterpret_cast<const char*>(KermitTransfer.inData));
        return r;
    }

    // Sends bytes to the program at a tick of virtual time.
    void SendAt(uint64_t tick, const std::string& bytes) {
        Sim::setPeer([tick, bytes, sent = false]() mutable {
            if (!sent && Sim::ticks() >= tick) {
                sent = true;
                Sim::lineSend(bytes);
            }
        });
    }
};

TEST_F(PacketTest, EmptyAcknowledgementOnTheWire) {
    SendPacket('Y', 0, 0, KermitTransfer.outData);
    EXPECT_EQ(Sim::lineTake(), std::string("\x01# Y>\r"));
}

TEST_F(PacketTest, FirstSendInitOnTheWire) {
    const int n = BuildInitParams(KermitTransfer.outData);
    ASSERT_EQ(n, 9);
    SendPacket('S', 0, n, KermitTransfer.outData);
    EXPECT_EQ(Sim::lineTake(), std::string("\x01, S~H @-#N1~2\r"));
}

TEST_F(PacketTest, EvenParityGoesOnEveryCharacterButNotIntoTheCheck) {
    Settings.parity = 2;
    ResetKermitTransfer();
    SendPacket('S', 0, BuildInitParams(KermitTransfer.outData), KermitTransfer.outData);
    const std::string wire = Sim::lineTake();
    std::string stripped;
    for (unsigned char c : wire) {
        EXPECT_EQ(std::bitset<8>(c).count() % 2, 0u) << "byte " << int(c);
        stripped += static_cast<char>(c & 0x7F);
    }
    // QBIN offers "&" with parity, and the check is over the 7-bit characters.
    EXPECT_EQ(stripped, kpeer::Frame('S', 0, "~H @-#&1~"));
}

TEST_F(PacketTest, ChecksumFoldsTheTopTwoBits) {
    struct Case {
        char type;
        int seq;
        const char* data;
        char check;  // sum of LEN..DATA modulo 256, folded
    };
    const Case cases[] = {
        {'Y', 0, "", '>'},      // sum 156: top bits 10
        {'D', 0, "]]", '$'},    // sum 67: top bits 01
        {'D', 63, "~~A", '&'},  // sum 6: top bits 00
        {'Z', 63, "!", '!'},    // sum 254: top bits 11
    };
    for (const Case& c : cases) {
        SendPacket(static_cast<uint8_t>(c.type), c.seq, static_cast<int>(std::strlen(c.data)),
                   Bytes(c.data));
        const std::string wire = Sim::lineTake();
        ASSERT_GE(wire.size(), 2u);
        EXPECT_EQ(wire[wire.size() - 2], c.check) << c.type << c.seq << c.data;
        EXPECT_EQ(wire.back(), '\r');
    }
}

TEST_F(PacketTest, SequenceNumbersWrap) {
    EXPECT_EQ(NextSeq(0), 1);
    EXPECT_EQ(NextSeq(62), 63);
    EXPECT_EQ(NextSeq(63), 0);
    EXPECT_EQ(PreviousSeq(0), 63);
    EXPECT_EQ(PreviousSeq(1), 0);
    EXPECT_EQ(PreviousSeq(63), 62);
    SendPacket('Y', 63, 0, KermitTransfer.outData);
    EXPECT_EQ(Sim::lineTake().substr(2, 1), "_");
}

TEST_F(PacketTest, PeerPaddingAndEndOfLineAreSent) {
    KermitTransfer.padCount = 3;
    KermitTransfer.padChar = 0x7F;
    KermitTransfer.eol = '\n';
    SendPacket('Y', 5, 0, KermitTransfer.outData);
    EXPECT_EQ(Sim::lineTake(), std::string("\x7f\x7f\x7f") + kpeer::Frame('Y', 5, "", '\n'));
}

TEST_F(PacketTest, StaleInputIsThrownAwayBeforeTheCheckGoesOut) {
    Sim::lineSend("\x01# Y>\r");
    SendPacket('N', 0, 0, KermitTransfer.outData);
    Sim::lineTake();
    EXPECT_EQ(CommPort::receive(0), -1);
}

TEST_F(PacketTest, ReadsAGoodPacket) {
    Sim::lineSend(kpeer::Frame('D', 17, "Hello##M"));
    const Read r = ReadOne();
    EXPECT_EQ(r.type, 'D');
    EXPECT_EQ(r.seq, 17);
    EXPECT_EQ(r.length, 8);
    EXPECT_EQ(r.data, "Hello##M");
}

TEST_F(PacketTest, BadCheckIsNoPacket) {
    std::string wire = kpeer::Frame('D', 1, "data");
    wire[wire.size() - 2] = static_cast<char>(wire[wire.size() - 2] + 1);
    Sim::lineSend(wire);
    EXPECT_EQ(ReadOne().type, 0);
}

TEST_F(PacketTest, MarkInMidPacketStartsItAgain) {
    Sim::lineSend(std::string("\x01(!Dab") + kpeer::Frame('Y', 2, "ok"));
    const Read r = ReadOne();
    EXPECT_EQ(r.type, 'Y');
    EXPECT_EQ(r.seq, 2);
    EXPECT_EQ(r.data, "ok");
}

TEST_F(PacketTest, MarkInPlaceOfTheCheckStartsItAgain) {
    Sim::lineSend(std::string("\x01#!Y") + kpeer::Frame('Y', 3, ""));
    EXPECT_EQ(ReadOne().type, 'Y');
}

TEST_F(PacketTest, EachStrayCharacterUsesAnAttempt) {
    Sim::lineSend(std::string(29, '\r') + kpeer::Frame('Y', 0, ""));
    EXPECT_EQ(ReadOne().type, 'Y');
    Sim::lineSend(std::string(30, '\r') + kpeer::Frame('Y', 0, ""));
    EXPECT_EQ(ReadOne().type, 0);
}

TEST_F(PacketTest, SilentLineGivesUpAfterThirtySeconds) {
    const uint64_t start = Sim::ticks();
    EXPECT_EQ(ReadOne().type, 0);
    const uint64_t elapsed = Sim::ticks() - start;
    // Thirty attempts, each a one-second wait (63 ticks); the looks at the
    // line and the keyboard between them take no time.
    EXPECT_EQ(elapsed, 30u * 63u);
    EXPECT_EQ(TransferWindow::triesUsed, 0);
}

// Beyond the classic link a silent line ends the wait after two seconds of
// slack and twice the time the longest agreed packet (its data and ten
// characters of framing) takes at the line's speed: the measured one, else the port's
// rate; never later than 30 seconds.
TEST_F(PacketTest, BeyondTheClassicLinkTheWaitFollowsThePacketAndTheLine) {
    struct Case {
        uint16_t baud;
        uint32_t measured;  // bytes per second, 0 for not measured
        bool longPackets;
        uint16_t sendLimit;
        uint8_t window;
        uint64_t ticks;
    };
    // Waits of a second (63 ticks, 1008 ms) while more than a second is
    // left, then the rest rounded up to hundredths and to ticks.
    const Case cases[] = {
        {9600, 0, true, 4000, 1, 10 * 63 + 18},    // 2000 + 2 * 4010 at 960/s: 10354 ms
        {1200, 960, true, 9024, 31, 20 * 63 + 42}, // measured 960/s: 2000 + 18820 ms
        {1200, 250000, true, 9024, 31, 2 * 63 + 4},// a fast line: 2072 ms
        {1200, 0, false, 94, 8, 3 * 63 + 45},      // window of classic packets: 3733 ms
        {300, 0, true, 9024, 31, 29 * 63 + 49},    // far longer: held to 30 s
    };
    for (const Case& c : cases) {
        Settings.baud = c.baud;
        KermitTransfer.lineRate = c.measured;
        KermitTransfer.longPackets = c.longPackets;
        KermitTransfer.sendLimit = c.sendLimit;
        KermitTransfer.packetLength = 94;  // shrunk after damage: the agreed length counts
        KermitTransfer.windowSize = c.window;
        const uint64_t start = Sim::ticks();
        EXPECT_EQ(ReadOne().type, 0);
        EXPECT_EQ(Sim::ticks() - start, c.ticks) << c.baud << " baud, " << c.measured << "/s, "
                                                 << c.sendLimit << " x " << int(c.window);
        EXPECT_EQ(TransferWindow::triesUsed, 0);
    }
}

TEST_F(PacketTest, CharactersMayComeUpToTenSecondsApart) {
    Sim::lineSend("\x01#");
    SendAt(Sim::ticks() + 600, std::string(" Y>\r"));
    EXPECT_EQ(ReadOne().type, 'Y');
}

TEST_F(PacketTest, ACharacterLaterThanTenSecondsEndsTheRead) {
    Sim::lineSend("\x01# Y");
    const uint64_t start = Sim::ticks();
    SendAt(start + 700, std::string(">\r"));
    EXPECT_EQ(ReadOne().type, 0);
    EXPECT_EQ(Sim::ticks() - start, 625u);  // 10 s of 16-ms ticks
}

TEST_F(PacketTest, ParityLineCutsToSevenBitsSo0x81IsTheMark) {
    Settings.parity = 2;
    std::string wire = kpeer::Frame('Y', 4, "ab");
    for (char& c : wire) c = static_cast<char>(c | 0x80);
    Sim::lineSend(wire);
    const Read r = ReadOne();
    EXPECT_EQ(r.type, 'Y');
    EXPECT_EQ(r.data, "ab");
}

TEST_F(PacketTest, WithoutParity0x81IsNoMark) {
    std::string wire = kpeer::Frame('Y', 4, "");
    wire[0] = static_cast<char>(0x81);
    Sim::lineSend(wire);
    EXPECT_EQ(ReadOne().type, 0);
}

TEST_F(PacketTest, LengthOutsideTheDataBufferIsABadPacket) {
    struct Case {
        unsigned char len;
        bool good;
    };
    const Case cases[] = {
        {' ', false},   // a negative data length
        {'"', false},
        {'#', true},    // no data
        {0x81, true},   // 94 data characters: the most there is room for
        {0x82, false},  // 95
        {0xFF, false},
    };
    for (const Case& c : cases) {
        const int count = c.len - 32 - 3;
        if (c.good) {
            std::string body = std::string(1, static_cast<char>(c.len)) + " D" +
                               std::string(static_cast<size_t>(count), 'q');
            Sim::lineSend(std::string("\x01") + body + kpeer::CheckChar(body) + "\r");
            const Read r = ReadOne();
            EXPECT_EQ(r.type, 'D') << int(c.len);
            EXPECT_EQ(r.data, std::string(static_cast<size_t>(count), 'q'));
        } else {
            // Refused at once: no wait for data that would not fit.
            Sim::lineSend(std::string("\x01") + static_cast<char>(c.len) + " D");
            const uint64_t start = Sim::ticks();
            EXPECT_EQ(ReadOne().type, 0) << int(c.len);
            EXPECT_LT(Sim::ticks() - start, 63u) << int(c.len);
            EXPECT_EQ(KermitTransfer.inData[0], 'z');
        }
        Sim::lineTake();
        CommPort::purge(0);
    }
}

TEST_F(PacketTest, CancelKeyWhileWaitingGivesUpTheTries) {
    TransferWindow::triesUsed = 3;
    Sim::pushKeyAt(Sim::ticks() + 200, Settings.cancelKey);
    const uint64_t start = Sim::ticks();
    EXPECT_EQ(ReadOne().type, 0);
    EXPECT_LT(Sim::ticks() - start, 5u * 64u);
    EXPECT_EQ(TransferWindow::triesUsed, TransferWindow::triesLimit + 1);
}

TEST_F(PacketTest, OtherKeysWhileWaitingAreDropped) {
    TransferWindow::triesUsed = 3;
    Sim::pushKeys("xy");
    EXPECT_EQ(ReadOne().type, 0);
    EXPECT_EQ(TransferWindow::triesUsed, 3);
    EXPECT_FALSE(Sim::keysPending());
}

TEST_F(PacketTest, ResetGivesTheStartValuesAndEmptiesTheLine) {
    for (uint16_t parity : {0, 2}) {
        Settings.parity = parity;
        KermitTransfer.peerMaxLength = 20;
        KermitTransfer.eol = 0;
        KermitTransfer.repeating = false;
        std::strcpy(KermitTransfer.message, "x");
        std::strcpy(TransferWindow::lastStatus, "old");
        TransferWindow::triesLimit = 7;
        TransferWindow::triesUsed = 5;
        Sim::lineSend("pending");
        ResetKermitTransfer();
        const KermitTransferRecord& k = KermitTransfer;
        EXPECT_EQ(k.peerMaxLength, 94);
        EXPECT_EQ(k.padCount, 0);
        EXPECT_EQ(k.padChar, 0);
        EXPECT_EQ(k.eol, 13);
        EXPECT_EQ(k.ctlQuote, '#');
        EXPECT_EQ(k.binQuote, parity ? '&' : 'N');
        EXPECT_EQ(k.binQuoting, parity != 0);
        EXPECT_EQ(k.repeatPrefix, '~');
        EXPECT_TRUE(k.repeating);
        EXPECT_EQ(k.fillLimit, 86);
        EXPECT_STREQ(k.message, "File Not Transferred");
        EXPECT_EQ(k.current, -1);
        EXPECT_EQ(k.lookahead, -1);
        EXPECT_EQ(KermitFile.handle, 0);
        EXPECT_EQ(TransferWindow::triesLimit, 40);
        EXPECT_EQ(TransferWindow::triesUsed, 0);
        EXPECT_STREQ(TransferWindow::lastStatus, "");
        EXPECT_EQ(CommPort::receive(0), -1);
    }
}

struct AdoptCase {
    const char* name;
    uint16_t parity;
    std::string field;
    int triesLimit;
    int peerMaxLength;
    uint16_t binQuote;
    bool binQuoting;
    uint16_t repeatPrefix;
    bool repeating;
    int fillLimit;
};

class AdoptTest : public PacketTest, public ::testing::WithParamInterface<AdoptCase> {};

TEST_P(AdoptTest, TakesOverThePeersFields) {
    const AdoptCase& c = GetParam();
    Settings.parity = c.parity;
    ResetKermitTransfer();
    KermitTransfer.peerMaxLength = 50;  // what a MAXL out of range leaves alone
    AdoptInitParams(Bytes(c.field), static_cast<int>(c.field.size()));
    const KermitTransferRecord& k = KermitTransfer;
    EXPECT_EQ(TransferWindow::triesLimit, c.triesLimit);
    EXPECT_EQ(k.peerMaxLength, c.peerMaxLength);
    EXPECT_EQ(k.binQuote, c.binQuote);
    EXPECT_EQ(k.binQuoting, c.binQuoting);
    EXPECT_EQ(k.repeatPrefix, c.repeatPrefix);
    EXPECT_EQ(k.repeating, c.repeating);
    EXPECT_EQ(k.fillLimit, c.fillLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AdoptTest,
    ::testing::Values(
        AdoptCase{"Ours", 0, "~H @-#N1~", 40, 94, 'N', false, '~', true, 88},
        AdoptCase{"TimeBlankGivesTwentyTries", 0, "~  @-#N1~", 20, 94, 'N', false, '~', true, 88},
        AdoptCase{"TimeTildeGives94Tries", 0, "~~ @-#N1~", 94, 94, 'N', false, '~', true, 88},
        AdoptCase{"QbinYTurnsPrefixingOn", 2, "~H @-#Y1~", 40, 94, '&', true, '~', true, 86},
        // Without parity this side offers "N": a "Y" agrees to no prefixing.
        AdoptCase{"QbinYAnsweringOurN", 0, "~H @-#Y1~", 40, 94, 'N', false, '~', true, 88},
        AdoptCase{"QbinNTurnsItOff", 2, "~H @-#N1~", 40, 94, 'N', false, '~', true, 88},
        AdoptCase{"QbinEqualToQctlTurnsItOff", 2, "~H @-!!1~", 40, 94, '!', false, '~', true, 88},
        AdoptCase{"QbinEqualToReptTurnsItOff", 2, "~H @-#~1~", 40, 94, '~', false, '~', true, 88},
        AdoptCase{"QbinLetterTurnsItOff", 2, "~H @-#x1~", 40, 94, 'x', false, '~', true, 88},
        AdoptCase{"QbinOther", 0, "~H @-#`1~", 40, 94, '`', true, '~', true, 86},
        AdoptCase{"ReptBlankTurnsRepeatsOff", 0, "~H @-#N1 ", 40, 94, 'N', false, ' ', false, 90},
        // A receiver that declines repeat counts with a letter (U-Boot's
        // "N") or names another prefix than the one offered.
        AdoptCase{"ReptLetterDeclines", 0, "~H @-#N1N", 40, 94, 'N', false, ' ', false, 90},
        AdoptCase{"ReptOtherThanOffered", 0, "~H @-#N1`", 40, 94, 'N', false, ' ', false, 90},
        AdoptCase{"EightFieldsLeaveRepeatsOff", 0, "~H @-#N1", 40, 94, 'N', false, ' ', false, 90},
        AdoptCase{"EightBitOnlyWithParity", 2, "~H @-#Y1 ", 40, 94, '&', true, ' ', false, 89},
        AdoptCase{"SixFieldsWithParityKeepAmpersand", 2, "~H @-#", 40, 94, '&', true, ' ', false, 89},
        AdoptCase{"TwelveCharactersReadAsNine", 0, "~H @-#N1~abc", 40, 94, 'N', false, '~', true, 88},
        AdoptCase{"MaxlAboveTildeKeepsItsValue", 0, "\x7fH @-#N1~", 40, 50, 'N', false, '~', true, 44},
        AdoptCase{"SmallMaxl", 2, "5H @-#Y1~", 40, 21, '&', true, '~', true, 13},
        // A peer that leaves no room for data still gets a byte in each packet.
        AdoptCase{"MaxlBlank", 0, " H @-#N1~", 40, 0, 'N', false, '~', true, 1},
        AdoptCase{"Empty", 2, "", 40, 50, '&', true, ' ', false, 45}),
    [](const ::testing::TestParamInfo<AdoptCase>& info) { return std::string(info.param.name); });

// A receiver takes any valid repeat prefix the sender offers, and agrees by
// naming it again in its answer; an invalid one is declined with a blank.
TEST_F(PacketTest, TheReceiverAgreesToAValidRepeatPrefixOnly) {
    struct Case {
        const char* offer;
        bool repeating;
        char answered;
    };
    const Case cases[] = {
        {"~H @-#N1~", true, '~'},  {"~H @-#N1`", true, '`'},  {"~H @-#N1!", true, '!'},
        {"~H @-#N1>", true, '>'},  {"~H @-#N1?", false, ' '}, {"~H @-#N1N", false, ' '},
        {"~H @-#N1_", false, ' '}, {"~H @-#N1#", false, ' '}, {"~H @-#N1\x7f", false, ' '},
        {"~H @-#N1 ", false, ' '},
    };
    for (const Case& c : cases) {
        ResetKermitTransfer();
        AdoptInitParams(Bytes(c.offer), 9, true);
        EXPECT_EQ(KermitTransfer.repeating, c.repeating) << c.offer;
        uint8_t data[20] = {};
        BuildInitParams(data);
        EXPECT_EQ(data[8], c.answered) << c.offer;
    }
}

TEST_F(PacketTest, AdoptsPaddingEndOfLineAndControlPrefix) {
    AdoptInitParams(Bytes("~H#J0!N1~"), 9);
    EXPECT_EQ(KermitTransfer.padCount, 3);
    EXPECT_EQ(KermitTransfer.padChar, 10);  // ctl("J")
    EXPECT_EQ(KermitTransfer.eol, 16);
    EXPECT_EQ(KermitTransfer.ctlQuote, '!');
}

TEST_F(PacketTest, TheReceiversAnswerEchoesThePrefixesTakenOver) {
    Settings.parity = 2;
    ResetKermitTransfer();
    AdoptInitParams(Bytes("~H @-#Y1 "), 9);
    uint8_t data[12] = {};
    EXPECT_EQ(BuildInitParams(data), 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 9), "~H @-#&1 ");
}

TEST_F(PacketTest, LabelsFollowTheNegotiation) {
    struct Case {
        bool binQuoting;
        bool repeating;
        const char* text;
    };
    const Case cases[] = {{false, true, " (KERMIT)       (rpt)"},
                          {true, true, " (KERMIT) (ebq) (rpt)"},
                          {true, false, " (KERMIT) (ebq)      "},
                          {false, false, " (KERMIT)            "}};
    for (const Case& c : cases) {
        KermitTransfer.binQuoting = c.binQuoting;
        KermitTransfer.repeating = c.repeating;
        ShowKermitLabels();
        EXPECT_EQ(ScreenAt(3, 57, 21), c.text);
    }
}

}  // namespace
