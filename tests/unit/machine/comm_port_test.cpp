#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "machine/tick_clock.h"
#include "platform/sim/sim.h"
#include "support/program.h"

namespace {

class CommPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        StartProgram();
        Sim::lineTake();
    }
};

TEST_F(CommPortTest, SpeedTable) {
    struct Case {
        uint16_t rate;
        int code;
    };
    const Case cases[] = {{110, 3},   {150, 5},   {200, 6},   {300, 7},   {600, 8},
                          {1200, 9},  {1800, 10}, {2000, 11}, {2400, 12}, {3600, 13},
                          {4800, 14}, {7200, 15}, {9600, 16}, {19200, 17}};
    for (const Case& c : cases) {
        EXPECT_EQ(CommPort::setBaud(c.rate), c.rate);
        EXPECT_EQ(Sim::speedCode(), c.code) << c.rate;
    }
}

TEST_F(CommPortTest, RateNoLineCanRunAtChangesNothing) {
    CommPort::setBaud(19200);
    int requests = Sim::lineParameterRequests();
    for (uint32_t rate : {0u, 1u, 2u, 49u, 4000001u, 0xFFFFFFFFu}) {
        EXPECT_EQ(CommPort::setBaud(rate), 0u) << rate;
    }
    EXPECT_EQ(Sim::lineParameterRequests(), requests);
    EXPECT_EQ(Sim::speedCode(), 17);
    EXPECT_EQ(Sim::lineFraming().rate, 19200u);
}

// Rates outside the table go to the driver with the rate code and the rate
// itself; a rate the driver refuses leaves the line at the rate it had.
TEST_F(CommPortTest, RatesOutsideTheTable) {
    for (uint32_t rate : {50u, 1234u, 38400u, 65535u, 115200u, 921600u, 250000u, 4000000u}) {
        EXPECT_EQ(CommPort::setBaud(rate), rate);
        EXPECT_EQ(Sim::speedCode(), 255) << rate;
        EXPECT_EQ(Sim::lineFraming().rate, rate);
    }
    Sim::setRateLimit(1000000);
    EXPECT_EQ(CommPort::setBaud(2000000), 0u);
    EXPECT_EQ(Sim::lineFraming().rate, 4000000u);
    EXPECT_EQ(CommPort::setBaud(9600), 9600u);
    EXPECT_EQ(Sim::speedCode(), 16);
}

TEST_F(CommPortTest, ReceiveTimesOutInVirtualTime) {
    struct Case {
        uint16_t hundredths;
        uint64_t ticks;  // 10 * t ms at 16 ms a tick, rounded up; the looks take no time
    };
    for (Case c : {Case{1, 1}, Case{100, 63}, Case{20, 13}, Case{300, 188}}) {
        uint64_t start = Sim::ticks();
        EXPECT_EQ(CommPort::receive(c.hundredths), -1);
        EXPECT_EQ(Sim::ticks() - start, c.ticks) << c.hundredths;
    }
}

TEST_F(CommPortTest, ReceiveZeroDoesNotWait) {
    uint64_t start = Sim::ticks();
    EXPECT_EQ(CommPort::receive(0), -1);
    EXPECT_LE(Sim::ticks() - start, 1u);
}

TEST_F(CommPortTest, ReceiveTakesTheLookAheadWithoutTouchingTheTimer) {
    Sim::lineSend('x');
    ASSERT_EQ(CommPort::available(), 1);
    TickClock::timer.store(12345);
    EXPECT_EQ(CommPort::receive(100), 'x');
    EXPECT_EQ(TickClock::timer.load(), 12345);
}

TEST_F(CommPortTest, ReceiveGetsAByteThatArrivesInTime) {
    uint64_t start = Sim::ticks();
    Sim::setTickHook([start] {
        if (Sim::ticks() == start + 30) Sim::lineSend(0xC1);
    });
    EXPECT_EQ(CommPort::receive(100), 0xC1);
    EXPECT_EQ(Sim::ticks() - start, 30u);
    Sim::setTickHook(nullptr);
}

TEST_F(CommPortTest, DelayTable) {
    struct Case {
        int16_t hundredths;
        uint64_t ticks;
    };
    for (Case c : {Case{-5, 0}, Case{0, 0}, Case{1, 1}, Case{50, 32}, Case{100, 63}}) {
        uint64_t start = Sim::ticks();
        CommPort::delay(c.hundredths);
        EXPECT_EQ(Sim::ticks() - start, c.ticks) << c.hundredths;
    }
}

TEST_F(CommPortTest, PurgeWaitsForAQuietLine) {
    // The sender sends a byte on each of the next 40 ticks, then stops.
    uint64_t start = Sim::ticks();
    Sim::setTickHook([start] {
        if (Sim::ticks() <= start + 40) Sim::lineSend('n');
    });
    CommPort::purge(20);
    Sim::setTickHook(nullptr);
    // 0.2 s of quiet after the last byte: 13 ticks.
    EXPECT_GE(Sim::ticks() - start, 40u + 13u);
    EXPECT_LE(Sim::ticks() - start, 40u + 14u);
    EXPECT_EQ(CommPort::available(), 0);
}

TEST_F(CommPortTest, PurgeZeroThrowsAwayOnlyWhatIsWaiting) {
    Sim::lineSend("abc");
    uint64_t start = Sim::ticks();
    CommPort::purge(0);
    EXPECT_LE(Sim::ticks() - start, 1u);
    EXPECT_EQ(CommPort::receive(0), -1);
}

TEST_F(CommPortTest, SendNeverChangesTheByte) {
    Settings.parity = 2;
    for (int b = 0; b < 256; ++b)
        if (b != 14 && b != 142) CommPort::send(static_cast<uint8_t>(b));
    std::string expected;
    for (int b = 0; b < 256; ++b)
        if (b != 14 && b != 142) expected += static_cast<char>(b);
    EXPECT_EQ(Sim::lineTake(), expected);
}

TEST_F(CommPortTest, SendWaitsForTheTransmitter) {
    Sim::setTransmitterBusy(7);
    CommPort::sendRaw('q');
    EXPECT_EQ(Sim::lineTake(), "q");
}

// A line that stops taking block writes (its peer stopped reading): the
// rest is dropped after two seconds without progress and counted, so that
// the program never hangs; a write that takes something starts the two
// seconds again.  A write that takes nothing waits one tick (16 ms), so
// 2000 ms are 125 ticks.
TEST_F(CommPortTest, BlockWriteDropsTheRestAfterTwoSecondsWithoutProgress) {
    struct Case {
        long room;        // bytes the line takes at first
        long more;        // bytes it takes more, from tick moreAt on
        uint64_t moreAt;
        size_t written;
        unsigned long dropped;
        uint64_t ticks;
    };
    const Case cases[] = {
        {-1, 0, 0, 6000, 0, 0},          // a line that takes everything: no wait
        {0, 0, 0, 0, 6000, 125},         // takes nothing: two seconds, all dropped
        {100, 0, 0, 100, 5900, 125},     // stops after 100 bytes
        {100, 50, 50, 150, 5850, 175},   // takes 50 more after 50 ticks: two seconds from then
        {0, 6000, 124, 6000, 0, 124},    // room comes one tick before the limit: all sent
    };
    std::string bytes(6000, 'x');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    for (const Case& c : cases) {
        CommPort::dropped = 0;
        Sim::lineTake();
        Sim::setBlockRoom(c.room);
        const uint64_t start = Sim::ticks();
        Sim::setTickHook([&c, start] {
            if (c.more > 0 && Sim::ticks() == start + c.moreAt) Sim::setBlockRoom(c.more);
        });
        CommPort::sendMany(reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<int>(bytes.size()));
        Sim::setTickHook(nullptr);
        EXPECT_EQ(Sim::ticks() - start, c.ticks) << c.room << " then " << c.more;
        EXPECT_EQ(Sim::lineTake(), bytes.substr(0, c.written)) << c.room << " then " << c.more;
        EXPECT_EQ(CommPort::dropped, c.dropped) << c.room << " then " << c.more;
    }
}

// Records the tick at which each byte left on the line.
struct LineRecorder {
    std::vector<uint64_t> at;
    std::string bytes;
    void attach() {
        Sim::setPeer([this] {
            std::string got = Sim::lineTake();
            for (char ch : got) {
                bytes += ch;
                at.push_back(Sim::ticks());
            }
        });
    }
};

TEST_F(CommPortTest, ShiftOutPrefixForModemTypes) {
    struct Case {
        uint16_t modemType;
        uint8_t byte;
        std::string expected;
    };
    const Case cases[] = {
        {4, 14, "\x0eU 1\r\x0e"},
        {8, 14, "\x0eT 1\r\x0e"},
        {4, 142, "\x0eU 1\r\x8e"},
        {1, 14, "\x0e"},
        {0, 142, "\x8e"},
        {5, 14, "\x0e"},
        {4, 'A', "A"},
    };
    for (const Case& c : cases) {
        Settings.modemType = c.modemType;
        Settings.baud = 1200;
        CommPort::send(c.byte);
        EXPECT_EQ(Sim::lineTake(), c.expected) << c.modemType << " " << int(c.byte);
    }
}

TEST_F(CommPortTest, ShiftOutPrefixIsPacedAndTheAnswerPurged) {
    Settings.modemType = 4;
    Settings.baud = 1200;  // 120 hundredths after each prefix byte: 75 ticks
    LineRecorder rec;
    rec.attach();
    uint64_t start = Sim::ticks();
    // The modem answers on the line while the prefix goes out.
    Sim::setTickHook([start] {
        if (Sim::ticks() == start + 380) Sim::lineSend("OK\r\n");
    });
    CommPort::send(14);
    Sim::setTickHook(nullptr);
    Sim::setPeer(nullptr);
    ASSERT_EQ(rec.bytes, "\x0eU 1\r\x0e");
    for (int i = 1; i < 5; ++i) EXPECT_EQ(rec.at[i] - rec.at[i - 1], 75u) << i;
    // After the fifth pause (375 ticks), the purge lasts until 0.2 s after
    // the answer's last byte.
    EXPECT_GE(rec.at[5] - rec.at[4], 75u + 13u);
    EXPECT_EQ(CommPort::receive(0), -1);
}

TEST_F(CommPortTest, LineBreakReachesTheDriver) {
    uint64_t start = Sim::ticks();
    int breaks = Sim::breakCount();
    bool onDuring = false;
    Sim::setTickHook([&] { onDuring = onDuring || Sim::breakOn(); });
    CommPort::lineBreak();
    Sim::setTickHook(nullptr);
    EXPECT_TRUE(onDuring);
    EXPECT_FALSE(Sim::breakOn());
    EXPECT_EQ(Sim::breakCount(), breaks + 1);
    EXPECT_EQ(Sim::ticks() - start, 32u);
}

TEST_F(CommPortTest, HangUpSendsCrThenHoldsTheControlLineOneSecond) {
    size_t writes = Sim::modemControlWrites().size();
    int heldTicks = 0;
    Sim::setTickHook([&] {
        if (Sim::modemControlWrites().size() == writes + 1) ++heldTicks;
    });
    CommPort::hangUp();
    Sim::setTickHook(nullptr);
    EXPECT_EQ(Sim::lineTake(), "\r");
    const auto& w = Sim::modemControlWrites();
    ASSERT_EQ(w.size(), writes + 2);
    EXPECT_EQ(w[writes], 4);
    EXPECT_EQ(w[writes + 1], 0);
    EXPECT_EQ(heldTicks, 63);
}

TEST_F(CommPortTest, OpenWritesZeroToTheModemControl) {
    ASSERT_FALSE(Sim::modemControlWrites().empty());
    EXPECT_EQ(Sim::modemControlWrites().front(), 0);
}

class RingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        StartProgram(2944);  // a ring of 294 bytes
        Sim::lineTake();
    }
    static std::string takeAll() {
        std::string got;
        while (ReceiveRing::ready() != 0) got += static_cast<char>(ReceiveRing::take());
        return got;
    }
};

TEST_F(RingTest, ParityStripsBitSevenAndDropsNulAndDel) {
    struct Case {
        uint16_t parity;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {0, std::string("\xC1\x80\x00\x7F" "a", 5), std::string("\xC1\x80\x00\x7F" "a", 5)},
        {2, std::string("\xC1\x80\x00\x7F\xFF" "a", 6), "Aa"},
        {1, "\xE2\x8D", "b\r"},
        {5, std::string("\x00\xC3", 2), "C"},
    };
    for (const Case& c : cases) {
        Settings.parity = c.parity;
        Sim::lineSend(c.in);
        EXPECT_EQ(takeAll(), c.out) << c.parity;
    }
}

TEST_F(RingTest, FullRingLeavesTheRestWaitingInOrder) {
    std::string burst;
    for (int i = 0; i < 1000; ++i) burst += static_cast<char>('!' + i % 90);
    Sim::lineSend(burst);
    ReceiveRing::fill();
    ReceiveRing::fill();
    // q - 2 bytes in the ring, the oldest ones; nothing pushed out.
    std::string got;
    for (int i = 0; i < 292; ++i) {
        ASSERT_EQ(ReceiveRing::ready(), 1);
        got += static_cast<char>(ReceiveRing::take());
    }
    EXPECT_EQ(got, burst.substr(0, 292));
    got += takeAll();
    EXPECT_EQ(got, burst);
}

TEST_F(RingTest, NeverReadRingHoldsQMinusTwo) {
    Sim::lineSend(std::string(500, 'k'));
    for (int i = 0; i < 5; ++i) ReceiveRing::fill();
    int held = 0;
    // Taking without refilling: count what the ring had.
    while (ReceiveRing::ready() != 0 && held < 292) {
        ReceiveRing::take();
        ++held;
    }
    EXPECT_EQ(held, 292);
}

TEST_F(RingTest, QuietTimeRestartsWithEveryByte) {
    CommPort::quietTime.store(5000);
    Sim::lineSend("z");
    ReceiveRing::fill();
    EXPECT_LT(CommPort::quietTime.load(), 32);
    Sim::advance(10);
    EXPECT_GE(CommPort::quietTime.load(), 160);
}

// Runs as they lie in the ring: the piece up to the ring's end, then the
// rest from its start, every byte once and in order, with parity applied
// to what a block read brought.
TEST_F(RingTest, PeekGivesThePiecesUpToTheEndAndOnFromTheStart) {
    std::string sent;
    for (int i = 0; i < 900; ++i) sent += static_cast<char>('!' + i % 90);
    struct Case {
        int takeFirst;  // bytes taken one by one first, so that the pieces fall elsewhere
        int most;       // the most taken from one peek
        uint16_t parity;
    };
    for (const Case& c : {Case{0, 1000, 0}, Case{200, 1000, 0}, Case{291, 7, 0}, Case{100, 5, 2}}) {
        Sim::reset();
        StartProgram(2944);
        Settings.parity = c.parity;
        std::string in = sent;
        if (c.parity != 0) in += std::string("\x00\x7F\xE1", 3);
        Sim::lineSend(in);
        std::string got;
        for (int i = 0; i < c.takeFirst; ++i) got += static_cast<char>(ReceiveRing::take());
        const uint8_t* bytes = nullptr;
        int pieces = 0;
        while (int n = ReceiveRing::peek(&bytes)) {
            ASSERT_GT(n, 0);
            ASSERT_LE(n, 292);
            if (n > c.most) n = c.most;
            got.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
            ReceiveRing::skip(n);
            ++pieces;
        }
        EXPECT_EQ(got, c.parity != 0 ? sent + "a" : sent) << c.takeFirst;
        EXPECT_GE(pieces, 900 / 292) << c.takeFirst;
        EXPECT_EQ(ReceiveRing::ready(), 0);
    }
}

TEST_F(RingTest, EmptyRingIsNotReady) {
    EXPECT_EQ(ReceiveRing::ready(), 0);
    Sim::lineSend("1");
    EXPECT_EQ(ReceiveRing::ready(), 1);
    EXPECT_EQ(ReceiveRing::take(), '1');
    EXPECT_EQ(ReceiveRing::ready(), 0);
}

}  // namespace
