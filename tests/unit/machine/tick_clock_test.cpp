#include <gtest/gtest.h>

#include "machine/tick_clock.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"

namespace {

class TickClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        TickClock::install();
    }
};

TEST_F(TickClockTest, TickerAdvancesSixteenPerTick) {
    Ticker t{0};
    ASSERT_EQ(TickClock::addTicker(&t), 0);
    Sim::advance(3);
    EXPECT_EQ(t.load(), 48);
    Sim::advance(57);
    EXPECT_EQ(t.load(), 960);
    TickClock::removeTicker(0);
}

TEST_F(TickClockTest, BannerAgeReachesEightThousandAfter2375Ticks) {
    Ticker t{-30000};
    TickClock::addTicker(&t);
    Sim::advance(2374);
    EXPECT_LT(t.load(), 8000);
    Sim::advance(1);
    EXPECT_EQ(t.load(), 8000);
}

TEST_F(TickClockTest, TimerAlwaysAdvances) {
    TickClock::timer.store(100);
    Sim::advance(10);
    EXPECT_EQ(TickClock::timer.load(), 260);
}

TEST_F(TickClockTest, NinthRegistrationFailsAndItsCounterNeverMoves) {
    Ticker t[9];
    for (int i = 0; i < 8; ++i) {
        t[i].store(0);
        EXPECT_EQ(TickClock::addTicker(&t[i]), i);
    }
    t[8].store(5);
    EXPECT_EQ(TickClock::addTicker(&t[8]), -1);
    Sim::advance(4);
    EXPECT_EQ(t[8].load(), 5);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t[i].load(), 64) << i;
    for (int i = 0; i < 8; ++i) TickClock::removeTicker(i);
}

TEST_F(TickClockTest, RemovingSlots) {
    Ticker a{0}, b{0}, c{0};
    ASSERT_EQ(TickClock::addTicker(&a), 0);
    ASSERT_EQ(TickClock::addTicker(&b), 1);
    struct Case {
        int slot;
        int result;
    };
    for (Case k : {Case{-1, -1}, Case{8, -1}, Case{1000, -1}, Case{1, 0}}) {
        EXPECT_EQ(TickClock::removeTicker(k.slot), k.result) << k.slot;
    }
    Sim::advance(2);
    EXPECT_EQ(a.load(), 32);
    EXPECT_EQ(b.load(), 0);
    // The freed slot is the first one taken again.
    EXPECT_EQ(TickClock::addTicker(&c), 1);
    Sim::advance(1);
    EXPECT_EQ(c.load(), 16);
    TickClock::removeTicker(0);
    TickClock::removeTicker(1);
}

TEST(TickClockVector, RemoveGivesTheVectorBack) {
    Sim::reset();
    Platform::InterruptHandler before = Platform::getVector(Platform::kTickVector);
    TickClock::install();
    EXPECT_EQ(Platform::getVector(Platform::kTickVector), &TickClock::onTick);
    TickClock::timer.store(0);
    Sim::advance(2);
    EXPECT_EQ(TickClock::timer.load(), 32);
    TickClock::remove();
    EXPECT_EQ(Platform::getVector(Platform::kTickVector), before);
    Sim::advance(2);
    EXPECT_EQ(TickClock::timer.load(), 32);
}

}  // namespace
