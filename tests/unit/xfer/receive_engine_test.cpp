// The receive engine against scripted senders: one byte from the program
// per cycle, each answered by the next step of the script.
#include <filesystem>

#include "machine/comm_port.h"
#include "platform/dos.h"
#include "xfer/receive_engine.h"
#include "xfer_fixture.h"

namespace W = TransferWindow;
using namespace xt;

namespace {

const uint16_t kTime = (10 << 11) | (30 << 5) | 10;       // 10:30:20
const uint16_t kDate = ((2001 - 1980) << 9) | (6 << 5) | 15;  // 15 June 2001

std::string Stats(uint32_t size) { return Wire(SYN, 0, StatisticsData(size, kTime, kDate, "X"), false); }

class ReceiveTest : public XferTest {
protected:
    void SetUp() override {
        XferTest::SetUp();
        FreeSpace = {1024, 60000};
        W::open();
        Sim::consoleClear();
    }

    int receive(const std::vector<Step>& steps, const char* target = "C:OUT.BIN",
                bool batch = false) {
        peer.steps.clear();
        peer.sent.clear();
        peer.sentTicks.clear();
        peer.problems.clear();
        peer.add(steps);
        Sim::setPeer(std::ref(peer));
        const int result = ReceiveOneFile(target, batch);
        Sim::setPeer(nullptr);
        EXPECT_TRUE(peer.steps.empty()) << peer.steps.size() << " steps of the script left";
        for (const std::string& p : peer.problems) ADD_FAILURE() << p;
        return result;
    }

    bool shown(const std::string& text) const {
        return Sim::consoleWritten().find(text) != std::string::npos;
    }

    void stampOf(const std::string& name, uint16_t* time, uint16_t* date) const {
        const int h = Dos::open(name.c_str(), Dos::kRead);
        ASSERT_GE(h, 0);
        Dos::getFileTime(h, time, date);
        Dos::close(h);
    }

    ScriptPeer peer;
};

TEST_F(ReceiveTest, WholeFileInCrcAndChecksumModeKeepsTheFill) {
    const std::string data = RandomBytes(300, 1);
    for (bool crc : {true, false}) {
        Settings.useCrc = crc;
        const auto b = Blocks(data, crc);
        Sim::consoleClear();
        EXPECT_EQ(receive({{crc ? CRCREQ : NAK, b[0]}, {ACK, b[1]}, {ACK, b[2]}, {ACK, Byte(EOT)},
                           {ACK, ""}}),
                  0);
        EXPECT_EQ(content("OUT.BIN"), Padded(data.substr(256)).insert(0, data.substr(0, 256)));
        // A good block is answered at once: only the keyboard look between;
        // the EOT after it only once a moment of quiet showed nothing follows.
        for (size_t i = 1; i + 2 < peer.sentTicks.size(); ++i) {
            EXPECT_LE(peer.sentTicks[i + 1] - peer.sentTicks[i], 1u) << "block " << i;
        }
        EXPECT_LE(peer.sentTicks.back() - peer.sentTicks[peer.sentTicks.size() - 2], 2u)
            << "the ACK of EOT";
        EXPECT_EQ(status().substr(3, 17), "Transfer complete");
        EXPECT_EQ(Sim::screenRow(3).substr(10, 5), "3    ");
        EXPECT_EQ(bells(), 1);
    }
}

TEST_F(ReceiveTest, WithCrcSetItAsksWithCForeverAndTheSenderCannotStart) {
    std::vector<Step> steps(20, Step{CRCREQ, ""});
    const auto cancel = CancelSteps();
    steps.insert(steps.end(), cancel.begin(), cancel.end());
    answerKeepTrying("n");
    EXPECT_EQ(receive(steps), -1);
    EXPECT_EQ(peer.sent, std::string(20, 'C') + kCancelBytes);
    // Each unanswered request: 2 s for a header, the noise purge, then 1 s of
    // quiet; the keyboard look takes no time.
    const uint64_t cycle = TimeoutTicks(200) + TimeoutTicks(1) + TimeoutTicks(100);
    for (size_t i = 1; i < 20; ++i) {
        EXPECT_EQ(peer.sentTicks[i] - peer.sentTicks[i - 1], cycle) << "request " << i;
    }
    EXPECT_EQ(keepTrying->asked, 1);
    EXPECT_EQ(bells(), 3 + 3);
}

TEST_F(ReceiveTest, StatisticsGiveTheExactSizeAndTheDateBeforeTheAckOfEot) {
    const std::string data = RandomBytes(300, 2);
    const auto b = Blocks(data, true);
    peer.onByte = [&](uint8_t) {
        // The ACK of EOT is the sixth byte: by then the file is complete and stamped.
        if (peer.sent.size() == 6) {
            EXPECT_EQ(std::filesystem::file_size(path("OUT.BIN")), 300u);
            uint16_t t = 0, d = 0;
            stampOf("OUT.BIN", &t, &d);
            EXPECT_EQ(t, kTime);
            EXPECT_EQ(d, kDate);
        }
    };
    EXPECT_EQ(receive({{CRCREQ, Stats(300)}, {ACK, b[0]}, {ACK, b[1]}, {ACK, b[2]},
                       {ACK, Byte(EOT)}, {ACK, ""}}),
              0);
    EXPECT_EQ(content("OUT.BIN"), data);
}

TEST_F(ReceiveTest, AnnouncedSizesOf2GiBAndMoreAreWrittenAndCounted) {
    // 4 GiB of free space; the sizes have bit 31 set.
    FreeSpace = {0, 65535};
    const auto b = Blocks(RandomBytes(256, 12), true);
    for (uint32_t size : {0x80000064u, 0xFFF00000u}) {
        Sim::setDiskRoom(200);
        std::vector<Step> steps = {{CRCREQ, Stats(size)}, {ACK, b[0]}, {ACK, b[1]}};
        const auto cancel = CancelSteps();
        steps.insert(steps.end(), cancel.begin(), cancel.end());
        EXPECT_EQ(receive(steps), -1) << size;
        EXPECT_EQ(std::filesystem::file_size(path("OUT.BIN")), 200u) << size;
        EXPECT_EQ(status().substr(3, 9), "Disk full");
        EXPECT_EQ(W::lastBytesLeft, static_cast<int64_t>(size) - 256);
        Sim::setDiskRoom(-1);
    }
}

TEST_F(ReceiveTest, StatisticsAreTakenOnlyBeforeTheFirstBlock) {
    const std::string data = RandomBytes(256, 3);
    const auto b = Blocks(data, true);
    EXPECT_EQ(receive({{CRCREQ, b[0]}, {ACK, Stats(10)}, {NAK, b[1]}, {ACK, Byte(EOT)}, {ACK, ""}}),
              0);
    EXPECT_EQ(content("OUT.BIN"), data);
}

TEST_F(ReceiveTest, EmptyFileAnnouncedByStatisticsEndsAtTheFirstEot) {
    EXPECT_EQ(receive({{CRCREQ, Stats(0)}, {ACK, Byte(EOT)}, {ACK, ""}}), 0);
    EXPECT_TRUE(exists("OUT.BIN"));
    EXPECT_EQ(content("OUT.BIN"), "");
}

TEST_F(ReceiveTest, BlockCountsGoOnPast65536Blocks) {
    // The wire's number wraps every 256 blocks; the count must not wrap at
    // 65,536, where it would look like the start of the file again: a
    // damaged block is then answered with NAK, not "C".
    constexpr int kBlocks = 65537;
    const std::string data(128, 'z');
    std::string damaged = Wire(SOH, kBlocks, data, true);
    damaged[10] ^= 1;
    std::vector<Step> steps = {{CRCREQ, Wire(SOH, 1, data, true)}};
    for (int n = 2; n < kBlocks; ++n) steps.push_back({ACK, Wire(SOH, n, data, true)});
    steps.insert(steps.end(), {{ACK, damaged},
                               {NAK, Wire(SOH, kBlocks, data, true)},
                               {ACK, Byte(EOT)},
                               {ACK, ""}});
    EXPECT_EQ(receive(steps), 0);
    EXPECT_EQ(std::filesystem::file_size(path("OUT.BIN")), 128u * kBlocks);
    EXPECT_EQ(Sim::screenRow(3).substr(10, 8), "65537   ");
}

TEST_F(ReceiveTest, RepeatedBlockIsAcknowledgedAndNotWrittenTwice) {
    const std::string data = RandomBytes(256, 4);
    const auto b = Blocks(data, true);
    EXPECT_EQ(receive({{CRCREQ, b[0]}, {ACK, b[0]}, {ACK, b[1]}, {ACK, Byte(EOT)}, {ACK, ""}}), 0);
    EXPECT_EQ(content("OUT.BIN"), data);
    EXPECT_TRUE(shown("duplicate block"));
}

TEST_F(ReceiveTest, EarlyEotIsRefusedWhileAnnouncedBytesRemain) {
    const std::string data = RandomBytes(300, 5);
    const auto b = Blocks(data, true);
    EXPECT_EQ(receive({{CRCREQ, Stats(300)}, {ACK, b[0]}, {ACK, Byte(EOT)}, {NAK, b[1]},
                       {ACK, b[2]}, {ACK, Byte(EOT)}, {ACK, ""}}),
              0);
    EXPECT_EQ(content("OUT.BIN"), data);
    EXPECT_TRUE(shown("Early End of File, Ignored"));
    // Before the first block the request is repeated with "C".
    EXPECT_EQ(receive({{CRCREQ, Stats(5)}, {ACK, Byte(EOT)}, {CRCREQ, b[0]}, {ACK, Byte(EOT)},
                       {ACK, ""}}),
              0);
    EXPECT_EQ(content("OUT.BIN"), data.substr(0, 5));
}

TEST_F(ReceiveTest, OutOfSequenceBlockIsRefusedSilentlyWithoutStatistics) {
    const std::string data = RandomBytes(256, 6);
    const auto b = Blocks(data + RandomBytes(128, 7), true);
    for (bool statistics : {false, true}) {
        std::vector<Step> steps;
        if (statistics) steps.push_back({CRCREQ, Stats(256)});
        steps.push_back({statistics ? ACK : CRCREQ, b[0]});
        steps.insert(steps.end(), {{ACK, b[2]}, {NAK, b[1]}, {ACK, Byte(EOT)}, {ACK, ""}});
        Sim::consoleClear();
        EXPECT_EQ(receive(steps), 0);
        EXPECT_EQ(content("OUT.BIN"), data);
        EXPECT_EQ(shown("block sync error"), statistics);
    }
}

TEST_F(ReceiveTest, DamagedBlocksAreRefusedWithTheirMessage) {
    const std::string data = RandomBytes(128, 8);
    struct Case {
        const char* what;
        bool crc;
        std::string bad;
        const char* message;
    };
    std::string flipped = Wire(SOH, 1, data, true);
    flipped[50] ^= 0x01;
    std::string flippedSum = Wire(SOH, 1, data, false);
    flippedSum[60] ^= 0x40;
    std::string badComplement = Wire(SOH, 1, data, true);
    badComplement[2] = 0x00;
    const Case cases[] = {
        {"data bit", true, flipped, "CRC error"},
        {"data bit, checksum", false, flippedSum, "checksum error"},
        {"complement", true, badComplement, "header error"},
        {"block cut short", true, Wire(SOH, 1, data, true).substr(0, 100), "CRC error"},
        {"noise for a header", true, "garbage", "awaiting data block"},
        {"EOT with more behind it", true, Byte(EOT) + std::string(40, 'x'), "header error"},
    };
    for (const Case& c : cases) {
        Settings.useCrc = c.crc;
        const uint8_t request = c.crc ? CRCREQ : NAK;
        Sim::consoleClear();
        EXPECT_EQ(receive({{request, c.bad}, {request, Wire(SOH, 1, data, c.crc)},
                           {ACK, Byte(EOT)}, {ACK, ""}}),
                  0)
            << c.what;
        EXPECT_TRUE(shown(c.message)) << c.what;
        EXPECT_EQ(content("OUT.BIN"), data) << c.what;
    }
}

TEST_F(ReceiveTest, StatisticsAnnouncingMoreClustersThanFreeEndTheTransfer) {
    struct Case {
        int32_t size;
        uint16_t freeClusters;
        bool fits;
    };
    struct Sized {
        uint16_t bytesPerCluster;  // 0: 64 KiB clusters, whose size wraps in 16 bits
        Case c;
    };
    for (const Sized z : {Sized{1024, {2048, 2, true}}, Sized{1024, {2049, 2, false}},
                          Sized{1024, {100000, 10, false}}, Sized{0, {65536, 1, true}},
                          Sized{0, {65537, 1, false}}}) {
        const Case c = z.c;
        FreeSpace = {z.bytesPerCluster, c.freeClusters};
        Sim::consoleClear();
        if (c.fits) {
            // Accepted: ACK, then "C" until the 20 tries are used up.
            std::vector<Step> steps = {{CRCREQ, Stats(c.size)}, {ACK, ""}};
            steps.insert(steps.end(), 19, Step{CRCREQ, ""});
            const auto cancel = CancelSteps();
            steps.insert(steps.end(), cancel.begin(), cancel.end());
            answerKeepTrying("n");
            EXPECT_EQ(receive(steps), -1);
            EXPECT_FALSE(shown("Not enough disk space"));
        } else {
            std::vector<Step> steps = {{CRCREQ, Stats(c.size)}};
            const auto cancel = CancelSteps();
            steps.insert(steps.end(), cancel.begin(), cancel.end());
            EXPECT_EQ(receive(steps), -1);
            EXPECT_EQ(peer.sent, "C" + kCancelBytes);
            EXPECT_EQ(status().substr(3, 35), "Not enough disk space for this file");
            EXPECT_EQ(bells(), 3);
            EXPECT_TRUE(exists("OUT.BIN"));
            EXPECT_EQ(content("OUT.BIN"), "");
        }
        Sim::setTickHook(nullptr);
    }
}

TEST_F(ReceiveTest, DiskFullEndsTheTransferWithWhatWasWritten) {
    const auto b = Blocks(RandomBytes(256, 9), true);
    Sim::setDiskRoom(200);
    std::vector<Step> steps = {{CRCREQ, b[0]}, {ACK, b[1]}};
    const auto cancel = CancelSteps();
    steps.insert(steps.end(), cancel.begin(), cancel.end());
    EXPECT_EQ(receive(steps), -1);
    // The sender is told: it does not go on sending into a full disk.
    EXPECT_EQ(peer.sent, "C" + Byte(ACK) + kCancelBytes);
    EXPECT_EQ(status().substr(3, 9), "Disk full");
    EXPECT_EQ(bells(), 3);
    EXPECT_EQ(std::filesystem::file_size(path("OUT.BIN")), 200u);
}

TEST_F(ReceiveTest, CancelKeyAsksAndNoEndsTheTransfer) {
    const std::string data = RandomBytes(128, 10);
    struct Case {
        char answer;
        int result;
        int bells;
    };
    for (const Case c : {Case{'n', -1, 1 + 3}, Case{'y', 0, 1 + 1}}) {
        std::vector<Step> steps = {{CRCREQ, ""}};
        if (c.answer == 'y') {
            steps.insert(steps.end(), {{CRCREQ, Wire(SOH, 1, data, true)}, {ACK, Byte(EOT)}, {ACK, ""}});
        } else {
            const auto cancel = CancelSteps();
            steps.insert(steps.end(), cancel.begin(), cancel.end());
        }
        Sim::pushKeyAt(Sim::ticks() + 20, Settings.cancelKey);
        answerKeepTrying(std::string(1, c.answer));
        Sim::consoleClear();
        EXPECT_EQ(receive(steps), c.result) << c.answer;
        EXPECT_EQ(keepTrying->asked, 1);
        EXPECT_EQ(bells(), c.bells) << c.answer;
    }
}

TEST_F(ReceiveTest, FileThatCannotBeCreatedEndsAtOnce) {
    EXPECT_EQ(receive(CancelSteps(), "C:NODIR\\OUT.BIN"), -1);
    EXPECT_EQ(peer.sent, kCancelBytes);
    EXPECT_EQ(status().substr(3, 22), "Can't create disk file");
    EXPECT_EQ(bells(), 3);
}

TEST_F(ReceiveTest, AnExistingFileIsKeptAsABackupAndTheWindowSaysSo) {
    const std::string first = RandomBytes(128, 5), second = RandomBytes(128, 6);
    for (const std::string& data : {first, second}) {
        const auto b = Blocks(data, true);
        EXPECT_EQ(receive({{CRCREQ, b[0]}, {ACK, Byte(EOT)}, {ACK, ""}}), 0);
    }
    EXPECT_EQ(content("OUT.BIN"), second);
    EXPECT_EQ(content("OUT.BIN.~1~"), first);
    const std::string row = "C:OUT.BIN, old file kept as OUT.BIN.~1~ ";
    EXPECT_EQ(Sim::screenRow(2).substr(9, row.size()), row);
}

TEST_F(ReceiveTest, BatchNameComesFirstAndEotEndsTheBatch) {
    std::filesystem::create_directory(path("IN"));
    const std::string data = RandomBytes(100, 11);
    std::vector<Step> steps = NameSteps("DATA    BIN");
    steps.insert(steps.end(), {{CRCREQ, Wire(SOH, 1, data, true)}, {ACK, Byte(EOT)}, {ACK, ""}});
    EXPECT_EQ(receive(steps, "C:IN\\", true), 0);
    EXPECT_EQ(content("IN/DATA.BIN"), Padded(data));
    EXPECT_EQ(Sim::screenRow(2).substr(9, 14), "C:IN\\DATA.BIN ");

    // A name without extension: the file has no trailing dot.
    steps = NameSteps("NOEXT      ");
    steps.insert(steps.end(), {{CRCREQ, Byte(EOT)}, {ACK, ""}});
    EXPECT_EQ(receive(steps, "C:IN\\", true), 0);
    EXPECT_TRUE(exists("IN/NOEXT"));

    Sim::consoleClear();
    EXPECT_EQ(receive({{NAK, Byte(ACK) + Byte(EOT)}}, "C:IN\\", true), 4);
    EXPECT_EQ(status().substr(3, 18), "All files received");
    EXPECT_EQ(bells(), 2);
}

TEST_F(ReceiveTest, BatchWithoutANameGivesUpQuietly) {
    std::vector<Step> steps(20, Step{NAK, ""});
    const auto cancel = CancelSteps();
    steps.insert(steps.end(), cancel.begin(), cancel.end());
    answerKeepTrying("n");
    EXPECT_EQ(receive(steps, "", true), -1);
    EXPECT_EQ(status().substr(3, 22), "Can't get the filename");
    EXPECT_EQ(bells(), 3) << "three before the question, none at the end";
}

TEST_F(ReceiveTest, ReceivedNamesStayInsideTheTargetDirectory) {
    std::filesystem::create_directory(path("IN"));
    struct Case {
        const char* form;
        const char* created;  // the one file it may create inside IN
        bool mustCreate;      // false: nothing may be created
    };
    const Case cases[] = {
        {"A/..B   TXT", "A$..B.TXT", true},
        {"\\ETC\\PA SS", "$ETC$PA.SS", true},
        {"C:X     Y  ", "C$X.Y", true},
        {"/..EVIL BIN", "$..EVIL.BIN", true},
        {".          ", "", false},  // ".." is the directory above: not a file
        {"..         ", "", false},  // "..." is ".." once its last dot goes
    };
    auto entries = [&] {
        std::set<std::filesystem::path> all;
        for (auto& e : std::filesystem::recursive_directory_iterator(drive)) all.insert(e.path());
        return all;
    };
    for (const Case& c : cases) {
        std::vector<Step> steps = NameSteps(c.form);
        if (c.mustCreate) {
            steps.insert(steps.end(), {{CRCREQ, Byte(EOT)}, {ACK, ""}});
        } else {
            const auto cancel = CancelSteps();
            steps.insert(steps.end(), cancel.begin(), cancel.end());
        }
        const std::set<std::filesystem::path> before = entries();
        const int result = receive(steps, "C:IN\\", true);
        std::set<std::filesystem::path> added;
        for (const auto& p : entries()) {
            if (!before.count(p)) added.insert(p);
        }
        if (c.mustCreate) {
            EXPECT_EQ(result, 0) << c.form;
            EXPECT_EQ(added, std::set<std::filesystem::path>{path("IN/") + c.created}) << c.form;
        } else {
            EXPECT_EQ(result, -1) << c.form;
            EXPECT_TRUE(added.empty()) << c.form;
        }
    }
}

}  // namespace

namespace {

// 1,024-byte blocks (STX) mixed with 128-byte ones, in every block mode and
// with either check; a statistics block cuts the last one to the size.
TEST_F(ReceiveTest, LongBlocksMixWithShortOnes) {
    const std::string data = RandomBytes(1024 + 128 + 1000, 21);
    for (bool crc : {true, false}) {
        for (bool statistics : {false, true}) {
            Settings.useCrc = crc;
            const std::string b1 = Wire(STX, 1, data.substr(0, 1024), crc);
            const std::string b2 = Wire(SOH, 2, data.substr(1024, 128), crc);
            const std::string b3 = Wire(STX, 3, data.substr(1152), crc);
            std::vector<Step> steps;
            const int ask = crc ? CRCREQ : NAK;
            if (statistics) {
                steps.push_back({ask, Stats(static_cast<uint32_t>(data.size()))});
                steps.push_back({ACK, b1});
            } else {
                steps.push_back({ask, b1});
            }
            // The second block arrives damaged once and is asked for again.
            std::string bad = b2;
            bad[40] = static_cast<char>(bad[40] ^ 1);
            steps.insert(steps.end(), {{ACK, bad}, {NAK, b2}, {ACK, b3}, {ACK, Byte(EOT)}, {ACK, ""}});
            EXPECT_EQ(receive(steps), 0) << crc << statistics;
            const std::string want = statistics ? data
                                                : data.substr(0, 1152) + Padded(data.substr(1152), 1024);
            EXPECT_EQ(content("OUT.BIN"), want) << crc << statistics;
            EXPECT_EQ(Sim::screenRow(3).substr(10, 5), "3    ");
        }
    }
}

// A 1,024-byte block that stops short is refused after a second of silence.
TEST_F(ReceiveTest, LongBlockCutShortIsRefused) {
    Settings.useCrc = 1;
    const std::string data = RandomBytes(1024, 22);
    const std::string b1 = Wire(STX, 1, data, true);
    EXPECT_EQ(receive({{CRCREQ, b1.substr(0, 600)}, {CRCREQ, b1}, {ACK, Byte(EOT)}, {ACK, ""}}), 0);
    EXPECT_EQ(content("OUT.BIN"), data);
}

}  // namespace

namespace {

std::string NameBlock(const std::string& text, bool longBlock = false) {
    std::string data = text;
    data.resize(longBlock ? 1024 : 128, '\0');
    return Wire(longBlock ? STX : SOH, 0, data, true);
}

// YMODEM: block 0 names the file (only its name part counts), its size cuts
// the last block, its time stamps the file; an empty block 0 ends the batch.
TEST_F(ReceiveTest, YmodemBatchTakesNameSizeAndTimeFromBlockZero) {
    Settings.transferMode = 6;
    Settings.useCrc = 0;  // YMODEM asks with "C" whatever the check setting
    const std::string data = RandomBytes(1100, 31);
    const int64_t stamp = 012345670120;  // as octal on the wire
    const std::string name0 = NameBlock(std::string("../up/a name.txt") + '\0' + "1100 12345670120 100644",
                                        true);
    const std::string b1 = Wire(STX, 1, data.substr(0, 1024), true);
    const std::string b2 = Wire(SOH, 2, data.substr(1024), true);
    EXPECT_EQ(receive({{CRCREQ, name0}, {ACK, ""}, {CRCREQ, b1}, {ACK, b2}, {ACK, Byte(EOT)}, {ACK, ""}},
                      "C:", true),
              0);
    EXPECT_EQ(content("a name.txt"), data);
    const int h = Dos::open("C:A NAME.TXT", Dos::kRead);
    ASSERT_GE(h, 0);
    EXPECT_EQ(Dos::getFileSeconds(h), stamp);
    Dos::close(h);

    // A damaged block 0 is asked for again; an empty one ends the batch.
    std::string bad = NameBlock("");
    bad[20] = static_cast<char>(bad[20] ^ 4);
    EXPECT_EQ(receive({{CRCREQ, bad}, {CRCREQ, NameBlock("")}, {ACK, ""}}, "C:", true), 4);
    EXPECT_TRUE(shown("All files received"));
}

// A YMODEM sender is told when its file cannot be taken: a name that is
// refused, or a disk that fills.
TEST_F(ReceiveTest, YmodemSenderIsCancelledWhenANameIsRefusedOrTheDiskFills) {
    Settings.transferMode = 6;
    const std::string data = RandomBytes(256, 35);
    const auto b = Blocks(data, true);
    struct Case {
        const char* what;
        std::string block0;
        int room;  // bytes the disk takes, -1 any
        std::vector<Step> rest;
        const char* status;
    };
    const Case cases[] = {
        {"name of the directory above", NameBlock(std::string("..") + '\0' + "256"), -1, {},
         "Can't create disk file"},
        {"name too long", NameBlock(std::string(200, 'n') + '\0' + "256", true), -1, {},
         "Can't create disk file"},
        {"disk full", NameBlock(std::string("FULL.BIN") + '\0' + "256"), 100,
         {{ACK, ""}, {CRCREQ, b[0]}}, "Disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim::consoleClear();
        Sim::setDiskRoom(c.room);
        std::vector<Step> steps = {{CRCREQ, c.block0}};
        steps.insert(steps.end(), c.rest.begin(), c.rest.end());
        const auto cancel = CancelSteps();
        steps.insert(steps.end(), cancel.begin(), cancel.end());
        EXPECT_EQ(receive(steps, "C:", true), -1);
        EXPECT_TRUE(shown(c.status));
        Sim::setDiskRoom(-1);
    }
}

// YMODEM's size is optional: without one, or with one that is not a
// number, every byte received is kept, fill included, instead of none.
TEST_F(ReceiveTest, YmodemBlockZeroWithoutAUsableSizeKeepsEveryByte) {
    Settings.transferMode = 6;
    const std::string data = RandomBytes(1100, 33);
    const std::string b1 = Wire(STX, 1, data.substr(0, 1024), true);
    const std::string b2 = Wire(SOH, 2, data.substr(1024), true);
    const std::string whole = data.substr(0, 1024) + Padded(data.substr(1024));
    struct Case {
        const char* what;
        std::string fields;  // what follows the name's zero byte
        std::string kept;
    };
    const Case cases[] = {
        {"size and time", "1100 12345670120 100644", data},
        {"size alone", "1100", data},
        {"no size", "", whole},
        {"blank for a size", "  ", whole},
        {"size not a number", "abc 123", whole},
        {"size running into letters", "1100k", whole},
        {"negative size", "-5", whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name0 = NameBlock(std::string("SIZE.BIN") + '\0' + c.fields);
        EXPECT_EQ(receive({{CRCREQ, name0}, {ACK, ""}, {CRCREQ, b1}, {ACK, b2}, {ACK, Byte(EOT)},
                           {ACK, ""}},
                          "C:", true),
                  0);
        EXPECT_EQ(content("SIZE.BIN"), c.kept);
        std::filesystem::remove(path("SIZE.BIN"));
    }
}

// YMODEM-g: asked with "G", the blocks come without an ACK between them;
// any fault in the stream cancels the sender and fails the file, so that a
// file with a hole is never reported good.
TEST_F(ReceiveTest, YmodemStreamingAsksWithGAndEndsAtTheFirstFault) {
    Settings.transferMode = 6;
    Settings.ymodemStreaming = 1;
    const std::string data = RandomBytes(1100, 41);
    const std::string name0 = NameBlock(std::string("g.bin") + '\0' + "1100", false);
    const std::string b1 = Wire(STX, 1, data.substr(0, 1024), true);
    const std::string b2 = Wire(SOH, 2, data.substr(1024), true);
    std::string damaged = b2;
    damaged[40] = static_cast<char>(damaged[40] ^ 1);
    std::string badNumber = b2;
    badNumber[2] = 0;
    struct Case {
        const char* what;
        std::string stream;  // what follows the "G" for the data
        int result;
    };
    const Case cases[] = {
        {"clean stream", b1 + b2 + Byte(EOT), 0},
        {"damaged block", b1 + damaged + Byte(EOT), -1},
        {"damaged header", b1 + badNumber + Byte(EOT), -1},
        {"block repeated", b1 + b1 + b2 + Byte(EOT), -1},
        {"block missing", b2 + Byte(EOT), -1},
        {"EOT too early", b1 + Byte(EOT), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim::consoleClear();
        std::vector<Step> steps = {{'G', name0}, {ACK, ""}, {'G', c.stream}};
        if (c.result == 0) {
            steps.push_back({ACK, ""});
        } else {
            const auto cancel = CancelSteps();
            steps.insert(steps.end(), cancel.begin(), cancel.end());
        }
        EXPECT_EQ(receive(steps, "C:", true), c.result);
        if (c.result == 0) {
            EXPECT_EQ(content("g.bin"), data);
            EXPECT_TRUE(shown("Transfer complete"));
        } else {
            EXPECT_TRUE(shown("Streaming error, transfer ended"));
            EXPECT_FALSE(shown("Transfer complete"));
            EXPECT_EQ(bells(), 3);
        }
    }
    Settings.ymodemStreaming = 0;
}

}  // namespace
