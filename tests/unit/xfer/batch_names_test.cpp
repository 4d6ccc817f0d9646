// MODEM7 names: the 11-character form both ways, the two sides of the
// exchange with noise and refusals, the end of a batch, the statistics block.
#include <cstring>

#include "machine/comm_port.h"
#include "platform/dos.h"
#include "xfer/batch_names.h"
#include "xfer/block_format.h"
#include "xfer_fixture.h"

using namespace xt;

namespace {

class NamesTest : public XferTest {};

// The form has eight places for the name and three for the extension, in upper case and padded
// with blanks, without the dot: A.B becomes A, seven blanks, B, two blanks. With no dot to move on
// to the extension, a ninth letter simply falls into it.
TEST(BatchNameForm, FromDiskNames) {
    struct Case {
        const char* name;
        const char* form;
    };
    const Case cases[] = {
        {"README.TXT", "README  TXT"}, {"A.B", "A       B  "},   {"NOEXT", "NOEXT      "},
        {"readme.txt", "README  TXT"}, {"ABCDEFGH.XYZ", "ABCDEFGHXYZ"},
        {"ABCDEFGHIJK", "ABCDEFGHIJK"},  // a long name part runs on into the extension
        {".PRO", "        PRO"},          {"", "           "},
    };
    for (const Case& c : cases) {
        char form[12] = {};
        ToBatchName(c.name, form);
        EXPECT_EQ(std::string(form, 11), c.form) << c.name;
    }
}

TEST(BatchNameForm, ToDiskNamesByTheCharacterRule) {
    struct Case {
        const char* form;
        const char* name;
    };
    // The first 8 characters make the name and the last 3 the extension. Blanks in the name are
    // skipped, so F O O gives FOO, but the first blank ends the extension, so C D gives C. Bit 7
    // is cleared before the change to upper case: 0xE2 becomes 0x62, 'b', and then 'B'.
    const Case cases[] = {
        {"FOO     BAR", "FOO.BAR"},
        {"FOO        ", "FOO."},
        {"F O O   TXT", "FOO.TXT"},
        {"AB      C D", "AB.C"},              // the extension ends at its first blank
        {"A/B\\C:D E  ", "A$B$C$D.E"},       // no separator or drive survives
        {"foo\x01    t\x7fx", "FOO$.T$X"},   // controls and DEL, lower case
        {"\xC1\xE2" "C     TXT", "ABC.TXT"},  // bit 7 cleared
        {"..      .  ", "...."},
    };
    for (const Case& c : cases) {
        char name[kReceivedNameSize] = {};
        FromBatchName(c.form, name);
        EXPECT_STREQ(name, c.name) << c.form;
    }
}

// The receiving side: the program sends NAK, echoes and the checksum.
TEST_F(NamesTest, ReceiveTakesANameAndConfirmsIt) {
    ScriptPeer peer;
    peer.add(NameSteps("README  TXT"));
    // Passed by reference so that the steps used up and the problems noted are seen in this object
    // and not in a copy.
    Sim::setPeer(std::ref(peer));
    char name[kReceivedNameSize] = {};
    EXPECT_EQ(ReceiveBatchName(name), 0);
    EXPECT_STREQ(name, "README.TXT");
    EXPECT_TRUE(peer.steps.empty());
    // problems[0] is evaluated just when the check fails, so an empty list is not indexed.
    EXPECT_TRUE(peer.problems.empty()) << peer.problems[0];
}

TEST_F(NamesTest, ReceiveEndsOrFailsOnEachByteInEachPlace) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int result;
    };
    // The place of a byte decides its meaning. EOT and SOH come back as the result in the first
    // two places, but after the first name byte EOT is a character and counts in the checksum: 65
    // + 4 + 26 = 95. A NUL gives -1, since 0 means success.
    const Case cases[] = {
        {"EOT for the first ACK", {{NAK, Byte(EOT)}}, EOT},
        {"EOT as the first name byte", {{NAK, Byte(ACK) + Byte(EOT)}}, EOT},
        {"SOH for the first ACK", {{NAK, Byte(SOH)}}, SOH},
        {"SOH as the first name byte", {{NAK, Byte(ACK) + Byte(SOH)}}, SOH},
        {"noise for the first ACK", {{NAK, "X"}}, 'X'},
        {"NUL for the first ACK", {{NAK, Byte(0)}}, -1},
        {"u among the name bytes", {{NAK, Byte(ACK) + "A"}, {ACK, "u"}}, -1},
        {"EOT later in the name is a character", {{NAK, Byte(ACK) + "A"}, {ACK, Byte(EOT)},
                                                  {ACK, Byte(SUB)},
                                                  {('A' + EOT + SUB) & 0xFF, Byte(ACK)}}, 0},
        {"sender refuses the checksum", {{NAK, Byte(ACK) + "A"}, {ACK, Byte(SUB)},
                                         {('A' + SUB) & 0xFF, "u"}}, -1},
    };
    for (const Case& c : cases) {
        ScriptPeer peer;
        peer.add(c.steps);
        Sim::setPeer(std::ref(peer));
        char name[kReceivedNameSize] = {};
        EXPECT_EQ(ReceiveBatchName(name), c.result) << c.what;
        EXPECT_TRUE(peer.steps.empty()) << c.what;
        EXPECT_TRUE(peer.problems.empty()) << c.what << ": " << peer.problems[0];
        // The peer is held by reference and ends with this pass of the loop, so it is detached
        // first. Leftover bytes are then dropped before the next case can take them for its own.
        Sim::setPeer(nullptr);
        CommPort::purge(0);
        Sim::lineTake();
    }
}

TEST_F(NamesTest, ReceiveGivesUpOnSilenceAndOnTwelveBytesWithoutSub) {
    Sim::setPeer(nullptr);
    char name[kReceivedNameSize] = {};
    uint64_t start = Sim::ticks();
    EXPECT_EQ(ReceiveBatchName(name), -1);
    // The wait for the first answer is two seconds, twice that for a later name byte.
    EXPECT_EQ(Sim::ticks() - start, TimeoutTicks(200));
    EXPECT_EQ(Sim::lineTake(), Byte(NAK));

    ScriptPeer peer;
    peer.add(NAK, Byte(ACK) + "A");
    // A and eleven Bs make twelve bytes with no SUB. The receiver acknowledges all twelve before
    // it gives up, as the check of peer.sent shows.
    for (int i = 1; i < 12; ++i) peer.add(ACK, "B");
    Sim::setPeer(std::ref(peer));
    EXPECT_EQ(ReceiveBatchName(name), -1);
    EXPECT_EQ(peer.sent, Byte(NAK) + std::string(12, static_cast<char>(ACK)));

    // A name byte that never comes costs one second.
    ScriptPeer slow;
    slow.add(NAK, Byte(ACK) + "A");
    slow.add(ACK, "");
    Sim::setPeer(std::ref(slow));
    start = Sim::ticks();
    EXPECT_EQ(ReceiveBatchName(name), -1);
    EXPECT_EQ(Sim::ticks() - start, TimeoutTicks(100));
}

// The sending side: noise before the NAK, echoes, the receiver's checksum.
TEST_F(NamesTest, SendSkipsNoiseAndIsConfirmedByTheChecksum) {
    const std::string form = "A       B  ";
    // The SUB that ends the name counts too: 26 + 65 + 66 + nine blanks at 32 make 445, of which
    // the low byte, 189, is sent.
    unsigned sum = SUB;
    for (unsigned char c : form) sum += c;
    struct Case {
        const char* what;
        int badEcho;       // position answered with NAK instead of ACK, -1 none
        int checksumDelta;  // added to the receiver's checksum
        int result;
    };
    for (const Case c : {Case{"clean", -1, 0, 0}, Case{"checksum wrong", -1, 1, -1},
                         Case{"echo refused", 3, 0, -1}}) {
        ScriptPeer peer;
        peer.add(ACK, "");
        std::string expected = Byte(ACK);
        for (int i = 0; i < 11; ++i) {
            const bool bad = i == c.badEcho;
            peer.add(form[i], bad ? Byte(NAK) : Byte(ACK));
            expected += form[i];
            if (bad) break;
        }
        if (c.badEcho < 0) {
            peer.add(SUB, Byte((sum + c.checksumDelta) & 0xFF));
            expected += static_cast<char>(SUB);
        }
        // The last byte is ACK or 'u' depending on the case, so this step names none and the
        // comparison with peer.sent checks it.
        peer.add(-1, "");
        expected += c.result == 0 ? static_cast<char>(ACK) : 'u';
        // The ACK among the noise must not be taken for the NAK that starts the exchange.
        Sim::lineSend("xy" + Byte(ACK) + Byte(NAK));
        Sim::setPeer(std::ref(peer));
        EXPECT_EQ(SendBatchName("a.b"), c.result) << c.what;
        EXPECT_EQ(peer.sent, expected) << c.what;
        EXPECT_TRUE(peer.problems.empty()) << c.what << ": " << peer.problems[0];
        Sim::setPeer(nullptr);
    }
}

TEST_F(NamesTest, SendWithoutAnyNakGivesUpAfterASecondOfSilence) {
    Sim::lineSend("noise");
    const uint64_t start = Sim::ticks();
    EXPECT_EQ(SendBatchName("X.Y"), -1);
    EXPECT_EQ(Sim::ticks() - start, TimeoutTicks(100));
    EXPECT_EQ(Sim::lineTake(), "");
}

TEST_F(NamesTest, EndBatchAnswersAWaitingNakOrJustSendsEot) {
    // A waiting NAK is answered with ACK and EOT before the closing EOT. Without one, as in the
    // second half, EndBatch() waits a second and sends a single EOT.
    Sim::lineSend("z" + Byte(NAK));
    EndBatch();
    EXPECT_EQ(Sim::lineTake(), Byte(ACK) + Byte(EOT) + Byte(EOT));

    const uint64_t start = Sim::ticks();
    EndBatch();
    EXPECT_EQ(Sim::ticks() - start, TimeoutTicks(100));
    EXPECT_EQ(Sim::lineTake(), Byte(EOT));
}

TEST_F(NamesTest, StatisticsBlockCarriesSizeDateNameAndCheck) {
    struct Case {
        std::string content;
        const char* path;
        const char* name;
        uint16_t useCrc;
    };
    const Case cases[] = {
        {std::string(1000, 'x'), "C:SUB\\ABCDEFGH.XYZ", "ABCDEFGH.XYZ", 1},
        {"", "EMPTY.DAT", "EMPTY.DAT", 0},
    };
    std::filesystem::create_directory(path("SUB"));
    for (const Case& c : cases) {
        // The program gets a DOS path with drive and backslash, the host file needs a slash, and
        // the block must carry the bare name.
        const std::string disk = std::string(c.path).find('\\') != std::string::npos
                                     ? "SUB/" + std::string(c.name)
                                     : std::string(c.name);
        makeFile(disk, c.content);
        const int h = Dos::open(c.path, Dos::kRead);
        ASSERT_GE(h, 0) << c.path;
        uint16_t time = 0, date = 0;
        ASSERT_EQ(Dos::getFileTime(h, &time, &date), 0);
        Settings.useCrc = c.useCrc;
        // The 0xEE fill exposes any of the 128 bytes that BuildStatistics() leaves unset.
        memset(BlockBuffer, 0xEE, sizeof BlockBuffer);
        BuildStatistics(static_cast<int32_t>(c.content.size()), h, c.path);
        Dos::close(h);
        std::string expected = StatisticsData(static_cast<int32_t>(c.content.size()), time, date,
                                              c.name);
        // StatisticsData() is not given the check mode, so the byte at offset 39 is filled in
        // here.
        expected[39] = static_cast<char>(c.useCrc);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(BlockBuffer), 128), expected) << c.path;
    }
}

}  // namespace
