// The send engine against a simulated receiver that parses every block.
#include <cstdio>

#include "machine/comm_port.h"
#include "platform/dos.h"
#include "xfer/send_engine.h"
#include "xfer_fixture.h"

namespace W = TransferWindow;
using namespace xt;

namespace {

class SendTest : public XferTest {
protected:
    void SetUp() override {
        XferTest::SetUp();
        offerStatistics = false;
        W::open();
        Sim::consoleClear();
    }

    int send(const std::string& name, const std::string& data, bool batch = false) {
        makeFile(name, data);
        Sim::setPeer(std::ref(rx));
        const int result = SendOneFile(("C:" + name).c_str(), batch, static_cast<int32_t>(data.size()));
        Sim::setPeer(nullptr);
        return result;
    }

    std::string kinds() const {
        std::string k;
        for (const Frame& f : rx.frames) k += f.kind;
        return k;
    }

    SimReceiver rx;
};

std::string Filled(const std::string& data) {
    std::string out;
    for (size_t at = 0; at < data.size(); at += 128) out += Padded(data.substr(at, 128));
    return out;
}

TEST_F(SendTest, FileGoesOutInWholeBlocksThenEot) {
    struct Case {
        size_t size;
        const char* frames;
    };
    for (const Case c : {Case{0, "E"}, Case{128, "BE"}, Case{256, "BBE"}, Case{300, "BBBE"}}) {
        rx = SimReceiver();
        Sim::consoleClear();
        const std::string data = RandomBytes(c.size, static_cast<unsigned>(c.size));
        EXPECT_EQ(send("DATA.BIN", data), 0) << c.size;
        EXPECT_EQ(kinds(), c.frames) << c.size;
        ASSERT_EQ(rx.files.size(), 1u);
        EXPECT_EQ(rx.files[0], Filled(data)) << c.size;
        for (size_t i = 0; i + 1 < rx.frames.size(); ++i) {
            EXPECT_TRUE(rx.frames[i].good);
            EXPECT_EQ(rx.frames[i].number, static_cast<int>(i + 1));
        }
        EXPECT_EQ(status().substr(3, 22), "file transfer complete");
        EXPECT_EQ(bells(), 1);
        EXPECT_TRUE(rx.noise.empty());
    }
}

TEST_F(SendTest, TheReceiversRequestSetsTheCheckForGood) {
    struct Case {
        uint16_t before;
        uint8_t request;
        uint16_t after;
        size_t blockLength;
    };
    for (const Case c : {Case{1, NAK, 0, 132}, Case{0, CRCREQ, 1, 133}}) {
        rx = SimReceiver();
        rx.start = Byte(c.request);
        Settings.useCrc = c.before;
        EXPECT_EQ(send("A.BIN", RandomBytes(200, 1)), 0);
        EXPECT_EQ(Settings.useCrc, c.after);
        EXPECT_EQ(kinds(), "BBE");
        EXPECT_TRUE(rx.frames[0].good && rx.frames[1].good);
        EXPECT_EQ(rx.sent.size(), 2 * c.blockLength + 1);
    }
}

TEST_F(SendTest, NakRepeatsTheBlockAndTenOfThemAskToKeepTrying) {
    int naks = 1;
    rx.answer = [&](SimReceiver&, const Frame& f) {
        if (f.kind == 'B' && f.number == 2 && naks > 0) {
            --naks;
            return Byte(NAK);
        }
        return Byte(ACK);
    };
    const std::string data = RandomBytes(384, 2);
    EXPECT_EQ(send("A.BIN", data), 0);
    EXPECT_EQ(kinds(), "BBBBE");
    EXPECT_EQ(rx.frames[2].number, 2);
    EXPECT_EQ(rx.files[0], data);

    rx = SimReceiver();
    naks = 1000;
    rx.answer = [&](SimReceiver&, const Frame& f) {
        return f.kind == 'B' && f.number == 2 ? Byte(NAK) : Byte(ACK);
    };
    answerKeepTrying("n");
    Sim::consoleClear();
    EXPECT_EQ(send("A.BIN", data), -1);
    EXPECT_EQ(kinds(), "B" + std::string(10, 'B'));
    EXPECT_EQ(status().substr(3, 21), "File transfer aborted");
    EXPECT_EQ(bells(), 3 + 3);
}

TEST_F(SendTest, StrayBytesUseUpTheHundredWaits) {
    for (int strays : {99, 100}) {
        rx = SimReceiver();
        rx.answer = [&](SimReceiver&, const Frame& f) {
            return f.kind == 'B' && f.number == 1 ? std::string(strays, 'C') + Byte(ACK) : Byte(ACK);
        };
        answerKeepTrying("n");
        Sim::consoleClear();
        const int result = send("A.BIN", RandomBytes(100, 3));
        if (strays == 99) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(kinds(), "BE");
            EXPECT_EQ(keepTrying->asked, 0);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(kinds(), "B");
            EXPECT_EQ(keepTrying->asked, 1);
            EXPECT_EQ(status().substr(3, 21), "File transfer aborted");
        }
    }
}

// rx clears its input just after asking; a first block that lands before
// the clear is lost, and rx asks again with "C" after ten silent seconds.
TEST_F(SendTest, ALostFirstBlockGoesAgainWhenTheReceiverAsksAgainAfterSilence) {
    const std::string data = RandomBytes(200, 9);
    makeFile("A.BIN", data);
    size_t dropped = 0;
    uint64_t askAgainAt = 0;
    Sim::setPeer([&] {
        if (dropped < 133) {
            const std::string got = Sim::lineTake();
            dropped += got.size();
            if (dropped == 0) rx();  // the first "C"
            if (dropped >= 133) askAgainAt = Sim::ticks() + TicksFor(1000);
            return;
        }
        if (askAgainAt != 0 && Sim::ticks() >= askAgainAt) {
            askAgainAt = 0;
            Sim::lineSend(Byte(CRCREQ));
        }
        rx();
    });
    answerKeepTrying("n");
    EXPECT_EQ(SendOneFile("C:A.BIN", false, static_cast<int32_t>(data.size())), 0);
    Sim::setPeer(nullptr);
    EXPECT_EQ(keepTrying->asked, 0);
    EXPECT_EQ(kinds(), "BBE");
    ASSERT_EQ(rx.files.size(), 1u);
    EXPECT_EQ(rx.files[0], Filled(data));
    EXPECT_EQ(rx.frames[0].number, 1);
    EXPECT_EQ(status().substr(3, 22), "file transfer complete");
}

TEST_F(SendTest, SilenceUsesEveryTryAtOnceAndYesSendsTheBlockAgain) {
    int ignored = 1;
    rx.answer = [&](SimReceiver&, const Frame& f) {
        if (f.kind == 'B' && ignored > 0) {
            --ignored;
            return std::string();
        }
        return Byte(ACK);
    };
    answerKeepTrying("y");
    EXPECT_EQ(send("A.BIN", RandomBytes(100, 4)), 0);
    EXPECT_EQ(kinds(), "BBE");
    EXPECT_EQ(keepTrying->asked, 1);
    const uint64_t waited = rx.frames[1].tick - rx.frames[0].tick;
    const uint64_t waits = 100 * TimeoutTicks(100);  // the looks between take no time
    EXPECT_GE(waited, waits + 2 * TicksFor(25));  // and the three bells
    EXPECT_LT(waited, waits + 2 * TicksFor(25) + 5);
    EXPECT_EQ(bells(), 3 + 1);
}

TEST_F(SendTest, EotIsSentFiveTimesTenSecondsApartAndTheFileStillCompletes) {
    rx.answer = [](SimReceiver&, const Frame& f) { return f.kind == 'E' ? std::string() : Byte(ACK); };
    EXPECT_EQ(send("A.BIN", RandomBytes(10, 5)), 0);
    EXPECT_EQ(kinds(), "BEEEEE");
    for (size_t i = 2; i < rx.frames.size(); ++i) {
        EXPECT_EQ(rx.frames[i].tick - rx.frames[i - 1].tick, TimeoutTicks(1000));
    }
    EXPECT_EQ(status().substr(3, 22), "file transfer complete");
    EXPECT_EQ(bells(), 1);
}

TEST_F(SendTest, CancelDuringTheEndOfFileStillCompletes) {
    rx.answer = [](SimReceiver&, const Frame& f) { return f.kind == 'E' ? std::string() : Byte(ACK); };
    W::limitLooks();
    Sim::pushKeyAt(Sim::ticks() + 300, Settings.cancelKey);
    answerKeepTrying("n");
    EXPECT_EQ(send("A.BIN", RandomBytes(10, 5)), 0);
    W::endLimitLooks();
    EXPECT_EQ(keepTrying->asked, 1);
    EXPECT_EQ(kinds(), "BE");
    EXPECT_EQ(status().substr(3, 22), "file transfer complete");
}

TEST_F(SendTest, StatisticsIgnoredThreeTimesAreNotOfferedAgain) {
    offerStatistics = true;
    rx.answer = [](SimReceiver&, const Frame& f) {
        return f.kind == 'S' ? std::string() : (f.good ? Byte(ACK) : Byte(NAK));
    };
    const std::string data = RandomBytes(200, 6);
    EXPECT_EQ(send("A.BIN", data), 0);
    EXPECT_EQ(kinds(), "SSSBBE");
    // 7 s; the keyboard look and the look at the port take no time.
    EXPECT_EQ(rx.frames[1].tick - rx.frames[0].tick, TimeoutTicks(700));
    EXPECT_EQ(rx.frames[2].tick - rx.frames[1].tick, TimeoutTicks(700));
    EXPECT_FALSE(offerStatistics);
    EXPECT_EQ(rx.files[0], Filled(data));

    rx = SimReceiver();
    EXPECT_EQ(send("B.BIN", data), 0);
    EXPECT_EQ(kinds(), "BBE");
}

TEST_F(SendTest, AcknowledgedStatisticsDescribeTheFile) {
    offerStatistics = true;
    const std::string data = RandomBytes(1000, 7);
    EXPECT_EQ(send("STAT.DAT", data), 0);
    EXPECT_EQ(kinds(), "SBBBBBBBBE");
    const Frame& s = rx.frames[0];
    EXPECT_TRUE(s.good);
    EXPECT_EQ(s.number, 0);
    EXPECT_EQ(s.data.substr(0, 4), std::string("\xE8\x03\x00\x00", 4));
    EXPECT_EQ(s.data.substr(8, 9), std::string("STAT.DAT\0", 9));
    EXPECT_EQ(s.data[24], 3);
    EXPECT_EQ(s.data[39], 1);
    EXPECT_TRUE(offerStatistics);
}

TEST_F(SendTest, StartFailures) {
    EXPECT_EQ(SendOneFile("C:NONE.BIN", false, 10), -1);
    EXPECT_EQ(Sim::lineTake(), "");
    EXPECT_EQ(status().substr(3, 19), "Can't find the file");
    EXPECT_EQ(bells(), 3);

    // A size the statistics block cannot hold is refused before the name
    // (the directory gives 4 GiB - 1 for it; the file is 4 GiB).
    makeFile("HUGE.BIN", "x");
    std::filesystem::resize_file(path("HUGE.BIN"), uint64_t{1} << 32);
    offerStatistics = true;
    Sim::consoleClear();
    EXPECT_EQ(SendOneFile("C:HUGE.BIN", true, 0xFFFFFFFFu), -1);
    EXPECT_EQ(Sim::lineTake(), "");
    EXPECT_EQ(status().substr(3, 39), "File too large for the statistics block");
    EXPECT_EQ(bells(), 3);
    offerStatistics = false;

    rx.start = "";
    answerKeepTrying("n");
    Sim::consoleClear();
    const uint64_t before = Sim::ticks();
    EXPECT_EQ(send("A.BIN", "abc"), -1);
    EXPECT_GE(Sim::ticks() - before, 20 * TimeoutTicks(200));
    EXPECT_EQ(status().substr(3, 29), "No response from the receiver");
    EXPECT_EQ(bells(), 3 + 3);
    EXPECT_EQ(rx.sent, "");
}

TEST_F(SendTest, BatchNameGoesFirst) {
    rx.batch = true;
    const std::string data = RandomBytes(130, 8);
    EXPECT_EQ(send("README.TXT", data, true), 0);
    ASSERT_EQ(rx.names.size(), 1u);
    EXPECT_EQ(rx.names[0], "README  TXT");
    EXPECT_EQ(rx.files[0], Filled(data));

    SimReceiver silent;
    Sim::setPeer(std::ref(silent));
    answerKeepTrying("n");
    Sim::consoleClear();
    EXPECT_EQ(SendOneFile("C:README.TXT", true, 130), -1);
    Sim::setPeer(nullptr);
    EXPECT_EQ(status().substr(3, 19), "Can't send filename");
    EXPECT_EQ(bells(), 3 + 3);
}

// A MODEM7 receiver started first asks for the name with NAK while the
// program is still the terminal; that NAK is no request for the data that
// follows the name.
TEST_F(SendTest, ABatchNameRequestSeenByTheTerminalIsNoDataRequest) {
    Settings.transferMode = 2;
    rx.batch = true;
    Sim::lineSend(NAK);
    RunUntilQuiet();
    answerKeepTrying("n");
    const std::string data = RandomBytes(200, 23);
    EXPECT_EQ(send("M7.BIN", data, true), 0);
    EXPECT_EQ(Settings.useCrc, 1);
    ASSERT_EQ(rx.files.size(), 1u);
    EXPECT_EQ(rx.files[0], Filled(data));
    for (const Frame& f : rx.frames) EXPECT_TRUE(f.good);
}

TEST_F(SendTest, CancelWhileAnAnswerIsAwaitedEndsWithoutMessage) {
    for (bool statistics : {false, true}) {
        rx = SimReceiver();
        offerStatistics = statistics;
        rx.answer = [](SimReceiver&, const Frame&) { return std::string(); };
        Sim::pushKeyAt(Sim::ticks() + 100, Settings.cancelKey);
        answerKeepTrying("n");
        Sim::consoleClear();
        EXPECT_EQ(send("A.BIN", RandomBytes(100, 9)), -1);
        EXPECT_EQ(kinds(), statistics ? "S" : "B");
        EXPECT_EQ(rx.noise, kCancelBytes) << "the receiver is told";
        EXPECT_EQ(bells(), 1);
        EXPECT_EQ(status().substr(3, 23), statistics ? "sending file statistics" : "sending data block     ");
    }
}

}  // namespace

namespace {

// With the 1K choice and a receiver asking for CRC, 1,024-byte blocks go out
// while a whole one is left, then 128-byte ones; a checksum receiver, or the
// choice off, gets 128-byte blocks only.
TEST_F(SendTest, LongBlocksWhileAWholeOneIsLeft) {
    struct Case {
        bool use1K;
        bool crc;
        size_t size;
        const char* frames;
    };
    for (const Case c : {Case{true, true, 2048 + 300, "LLBBBE"}, Case{true, true, 1024, "LE"},
                         Case{true, true, 1023, "BBBBBBBBE"}, Case{true, false, 1100, "BBBBBBBBBE"},
                         Case{false, true, 1024, "BBBBBBBBE"}}) {
        rx = SimReceiver();
        rx.start = c.crc ? Byte(CRCREQ) : Byte(NAK);
        Settings.use1K = c.use1K;
        const std::string data = RandomBytes(c.size, static_cast<unsigned>(c.size));
        EXPECT_EQ(send("DATA.BIN", data), 0) << c.size;
        EXPECT_EQ(kinds(), c.frames) << c.size << " 1K " << c.use1K << " crc " << c.crc;
        ASSERT_EQ(rx.files.size(), 1u);
        const size_t whole = (c.use1K && c.crc) ? c.size / 1024 * 1024 : 0;
        EXPECT_EQ(rx.files[0], data.substr(0, whole) + Filled(data.substr(whole))) << c.size;
        for (size_t i = 0; i + 1 < rx.frames.size(); ++i) {
            EXPECT_TRUE(rx.frames[i].good);
            EXPECT_EQ(rx.frames[i].number, static_cast<int>(i + 1));
        }
    }
    Settings.use1K = 0;
}

// A NAK of a 1,024-byte block brings the same block again.
TEST_F(SendTest, LongBlockRefusedIsSentAgain) {
    Settings.use1K = 1;
    int refused = 0;
    rx.answer = [&](SimReceiver&, const Frame& f) {
        if (f.kind == 'L' && f.number == 2 && refused++ == 0) return Byte(NAK);
        return f.good ? Byte(ACK) : Byte(NAK);
    };
    const std::string data = RandomBytes(3072, 5);
    EXPECT_EQ(send("DATA.BIN", data), 0);
    EXPECT_EQ(kinds(), "LLLLE");
    ASSERT_EQ(rx.files.size(), 1u);
    EXPECT_EQ(rx.files[0], data);
    Settings.use1K = 0;
}

}  // namespace

namespace {

// YMODEM: each file goes after a block 0 with its name, size, time and mode,
// at the receiver's "C"; an EOT refused once goes again; the batch ends with
// an empty block 0.
TEST_F(SendTest, YmodemBlockZeroAheadOfEachFileAndAnEmptyOneAtTheEnd) {
    Settings.transferMode = 6;
    int eots = 0;
    rx.answer = [&](SimReceiver&, const Frame& f) {
        if (f.kind == 'E') return ++eots % 2 == 1 ? Byte(NAK) : Byte(ACK) + Byte(CRCREQ);
        if (f.kind == 'B' && f.number == 0) return Byte(ACK) + Byte(CRCREQ);
        return f.good ? Byte(ACK) : Byte(NAK);
    };
    const std::string data = RandomBytes(300, 8);
    makeFile("DATA.BIN", data);
    makeFile("NONE.BIN", "");
    Sim::setPeer(std::ref(rx));
    EXPECT_EQ(SendOneFile("C:DATA.BIN", true, 300), 0);
    EXPECT_EQ(SendOneFile("C:NONE.BIN", true, 0), 0);
    EndYmodemBatch();
    Sim::setPeer(nullptr);
    EXPECT_EQ(kinds(), "BBBBEEBEEB");
    ASSERT_EQ(rx.frames.size(), 10u);
    const int h = Dos::open("C:DATA.BIN", Dos::kRead);
    ASSERT_GE(h, 0);
    char stamp[24];
    snprintf(stamp, sizeof stamp, "%llo", static_cast<unsigned long long>(Dos::getFileSeconds(h)));
    Dos::close(h);
    const std::string head = std::string("DATA.BIN") + '\0' + "300 " + stamp + " 100644";
    EXPECT_EQ(rx.frames[0].data.substr(0, head.size() + 1), head + '\0');
    EXPECT_TRUE(rx.frames[0].good);
    EXPECT_EQ(rx.frames[0].number, 0);
    EXPECT_EQ(rx.frames[6].data.substr(0, 11), std::string("NONE.BIN") + '\0' + "0 ");
    EXPECT_EQ(rx.frames[9].number, 0);
    EXPECT_EQ(rx.frames[9].data, std::string(128, '\0'));
    EXPECT_TRUE(rx.frames[9].good);
    ASSERT_EQ(rx.files.size(), 2u);
    EXPECT_EQ(rx.files[0], Filled(data));
}

// After block 0 a YMODEM receiver asks for the data with "C"; one that
// does not (U-Boot's loady) gets it after half a second of silence.
TEST_F(SendTest, YmodemDataFollowsBlockZeroWithOrWithoutARequest) {
    Settings.transferMode = 6;
    const std::string data = RandomBytes(300, 19);
    for (bool asks : {true, false}) {
        SCOPED_TRACE(asks ? "asks" : "silent");
        rx = SimReceiver();
        rx.answer = [asks](SimReceiver&, const Frame& f) {
            if (f.kind == 'B' && f.number == 0) return asks ? Byte(ACK) + Byte(CRCREQ) : Byte(ACK);
            return f.good ? Byte(ACK) : Byte(NAK);
        };
        makeFile("D.BIN", data);
        Sim::consoleClear();
        answerKeepTrying("n");
        Sim::setPeer(std::ref(rx));
        EXPECT_EQ(SendOneFile("C:D.BIN", true, 300), 0);
        Sim::setPeer(nullptr);
        ASSERT_GE(rx.frames.size(), 2u);
        const uint64_t gap = rx.frames[1].tick - rx.frames[0].tick;
        EXPECT_EQ(rx.frames[1].number, 1);
        EXPECT_EQ(rx.frames[1].data, data.substr(0, 128));
        if (asks) {
            EXPECT_LE(gap, 2u);
        } else {
            EXPECT_GE(gap, TicksFor(50));
            EXPECT_LE(gap, TicksFor(50) + 2);
        }
        ASSERT_EQ(rx.files.size(), 1u);
        EXPECT_EQ(rx.files[0], Filled(data));
    }
}

// YMODEM announces the file's own size whatever it is; the directory's
// figure stops at 4 GiB - 1.
TEST_F(SendTest, YmodemBlockZeroAnnouncesSizesOf4GiBAndMore) {
    Settings.transferMode = 6;
    struct Case {
        uint64_t size;
        uint32_t listed;  // what the directory search gives
        const char* announced;
    };
    const Case cases[] = {
        {(uint64_t{1} << 31) + 100, 0x80000064u, "2147483748 "},
        {0xFFFFFFFFu, 0xFFFFFFFFu, "4294967295 "},
        {uint64_t{5} << 30, 0xFFFFFFFFu, "5368709120 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        rx = SimReceiver();
        // Block 0 is taken, then the receiver goes quiet and the user gives up.
        rx.answer = [](SimReceiver&, const Frame& f) {
            return f.kind == 'B' && f.number == 0 ? Byte(ACK) : std::string();
        };
        makeFile("BIG.BIN", "x");
        std::filesystem::resize_file(path("BIG.BIN"), c.size);
        Sim::consoleClear();
        answerKeepTrying("n");
        Sim::setPeer(std::ref(rx));
        EXPECT_EQ(SendOneFile("C:BIG.BIN", true, c.listed), -1);
        Sim::setPeer(nullptr);
        ASSERT_GE(rx.frames.size(), 1u);
        const std::string head = std::string("BIG.BIN") + '\0' + c.announced;
        EXPECT_EQ(rx.frames[0].data.substr(0, head.size()), head);
        std::filesystem::remove(path("BIG.BIN"));
    }
}

// A receiver started before the command asks while the program is still
// the terminal, and asks again only after its own timeout: that request,
// shown or still waiting, when it was the last byte and came within a
// minute, starts the send at once.
TEST_F(SendTest, ARequestTheTerminalReceivedStartsTheSendAtOnce) {
    struct Case {
        const char* what;
        uint16_t mode;
        std::string before;  // what the terminal received ahead of the command
        bool shown;          // passed to the screen, or still waiting in the ring
        uint64_t age;        // ticks since it came
        bool atOnce;
    };
    const std::string echo = "rx out.bin\r\n";
    const Case cases[] = {
        {"C shown", 3, echo + "C", true, 0, true},
        {"C still waiting", 3, echo + "C", false, 0, true},
        {"NAK shown: checksum", 3, echo + Byte(NAK), true, 0, true},
        {"C ten seconds ago", 3, echo + "C", true, TicksFor(1000), true},
        {"C over a minute ago", 3, echo + "C", true, TicksFor(6100), false},
        {"C then a prompt", 3, "C\r\n$ ", true, 0, false},
        {"text ending in another letter", 3, "ABCD", true, 0, false},
        {"YMODEM: C shown", 6, "rb\r\nC", true, 0, true},
        {"YMODEM: NAK is no request", 6, "rb\r\n" + Byte(NAK), true, 0, false},
    };
    const std::string data = RandomBytes(200, 17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings.transferMode = c.mode;
        const bool crc = c.before.back() != static_cast<char>(NAK) || c.mode == 6;
        rx = SimReceiver();
        // Taken at once, the waiting request is the only one: the receiver
        // here never asks itself.
        rx.start = crc ? Byte(CRCREQ) : Byte(NAK);
        rx.startDelay = c.atOnce ? uint64_t{1} << 40 : TicksFor(500);
        if (c.mode == 6) {
            rx.answer = [](SimReceiver&, const Frame& f) {
                if (f.kind == 'B' && f.number == 0) return Byte(ACK) + Byte(CRCREQ);
                return f.good ? Byte(ACK) : Byte(NAK);
            };
        }
        Sim::lineSend(c.before);
        if (c.shown) {
            RunUntilQuiet();
        } else {
            ReceiveRing::ready();
        }
        Sim::advance(c.age);
        makeFile("A.BIN", data);
        Sim::consoleClear();
        answerKeepTrying("n");
        const uint64_t began = Sim::ticks();
        Sim::setPeer(std::ref(rx));
        EXPECT_EQ(SendOneFile("C:A.BIN", c.mode == 6, 200), 0);
        Sim::setPeer(nullptr);
        ASSERT_FALSE(rx.frames.empty());
        const uint64_t first = rx.frames[0].tick - began;
        if (c.atOnce) {
            EXPECT_LT(first, TicksFor(10));
            EXPECT_EQ(Settings.useCrc, crc ? 1 : 0);
            EXPECT_EQ(ReceiveRing::ready(), 0) << "the request is shown after the transfer";
        } else {
            EXPECT_GE(first, rx.startDelay);
        }
        ASSERT_FALSE(rx.files.empty());
        EXPECT_EQ(rx.files[0], Filled(data));
        Sim::lineTake();
        CommPort::purge(0);
    }
}

// The empty block that closes a batch goes again when the receiver asks
// once more instead of acknowledging it (the block came damaged: rb then
// asks again at once), and the batch ends at its ACK or at silence.
TEST_F(SendTest, ClosingBlockGoesAgainAtANewRequest) {
    struct Case {
        const char* what;
        std::vector<std::string> answers;  // to each closing block in turn
        size_t blocks;
    };
    const Case cases[] = {
        {"ACK at once", {Byte(ACK)}, 1},
        {"silence", {""}, 1},
        {"asked again, then ACK", {Byte(CRCREQ), Byte(ACK)}, 2},
        {"asked with G again, then ACK", {"G", Byte(ACK)}, 2},
        {"asked again, then silence", {Byte(CRCREQ), ""}, 2},
        {"noise, then silence", {"x", ""}, 1},
        {"damaged five times running, then ACK", {Byte(CRCREQ), Byte(CRCREQ), Byte(CRCREQ), Byte(CRCREQ),
                                                   Byte(CRCREQ), Byte(ACK)}, 6},
        {"asked again and again: ten tries", std::vector<std::string>(11, Byte(CRCREQ)), 10},
    };
    Settings.transferMode = 6;
    for (const Case& c : cases) {
        rx = SimReceiver();
        size_t n = 0;
        rx.answer = [&](SimReceiver&, const Frame&) {
            return n < c.answers.size() ? c.answers[n++] : std::string();
        };
        Sim::setPeer(std::ref(rx));
        EndYmodemBatch();
        Sim::setPeer(nullptr);
        EXPECT_EQ(kinds(), std::string(c.blocks, 'B')) << c.what;
        for (const Frame& f : rx.frames) {
            EXPECT_EQ(f.number, 0) << c.what;
            EXPECT_TRUE(f.good) << c.what;
            EXPECT_EQ(f.data, std::string(128, '\0')) << c.what;
        }
    }
}

}  // namespace

namespace {

// YMODEM-g: at the receiver's "G" every block goes out without an answer
// awaited (the receiver here never acknowledges a data block, so any wait
// would cost a whole answer timeout); two CANs end the file as a failure.
// In XMODEM a "G" is no request at all.
TEST_F(SendTest, StreamingAtTheReceiversG) {
    struct Case {
        const char* what;
        uint16_t mode;
        const char* afterName;  // the receiver's answer to block 0
        int cancelAfter;        // CAN CAN after this data block; 0 never
        int result;
        const char* status;
    };
    const Case cases[] = {
        {"G again after block 0", 6, "G", 0, 0, "file transfer complete"},
        {"ACK then G after block 0", 6, "\x06G", 0, 0, "file transfer complete"},
        {"receiver cancels", 6, "G", 2, -1, "File transfer aborted"},
        {"XMODEM ignores G", 3, "", 0, -1, "No response from the receiver"},
    };
    const std::string data = RandomBytes(1500, 21);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rx = SimReceiver();
        rx.start = "G";
        Sim::consoleClear();
        Settings.transferMode = c.mode;
        rx.answer = [&](SimReceiver&, const Frame& f) -> std::string {
            if (f.kind == 'E') return Byte(ACK) + "G";
            if (f.number == 0) return c.afterName;
            if (f.number == c.cancelAfter) return Byte(0x18) + Byte(0x18);
            return "";
        };
        if (c.mode != 6) answerKeepTrying("n");
        const int result = send("DATA.BIN", data, c.mode == 6);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(status().substr(3, strlen(c.status)), c.status);
        if (c.mode != 6) {
            EXPECT_TRUE(rx.frames.empty());
            continue;
        }
        std::string streamed;
        for (const Frame& f : rx.frames) {
            if (f.kind == 'B' && f.number != 0) streamed += f.data;
            EXPECT_TRUE(f.good);
        }
        if (c.result == 0) {
            EXPECT_EQ(kinds(), std::string(1 + 12, 'B') + "E");
            EXPECT_EQ(streamed, Filled(data));
            // Twelve blocks in less than one answer timeout: none was awaited.
            EXPECT_LT(rx.frames[12].tick - rx.frames[1].tick, TimeoutTicks(100));
        } else {
            EXPECT_EQ(kinds().find('E'), std::string::npos);
            EXPECT_LT(rx.frames.size(), 13u);
            EXPECT_EQ(bells(), 3);
        }
    }
}

}  // namespace
