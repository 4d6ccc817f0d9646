// The 60 Hz tick thread and the tick vector, in real time.
#include "platform/real/tick_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "line_test_support.h"
#include "platform/platform.h"
#include "platform/real/line_driver.h"

namespace {

std::atomic<int> calls{0};
void countTick() { calls.fetch_add(1); }

TEST(TickSource, VectorStartsWithAHandlerAndTakesOurs) {
    Platform::InterruptHandler initial = Platform::getVector(Platform::kTickVector);
    ASSERT_NE(initial, nullptr);
    initial();  // ends the interrupt: does nothing else
    EXPECT_EQ(Platform::getVector(0x08), nullptr);
    Platform::setVector(0x08, countTick);  // only the tick vector is wired
    EXPECT_EQ(Platform::getVector(Platform::kTickVector), initial);
    Platform::setVector(Platform::kTickVector, countTick);
    EXPECT_EQ(Platform::getVector(Platform::kTickVector), countTick);
    Platform::setVector(Platform::kTickVector, initial);
    EXPECT_EQ(Platform::getVector(Platform::kTickVector), initial);
}

// Nothing runs by itself: the ticks due are delivered, all of them and in
// real time's count, when the platform is entered.
TEST(TickSource, CallsTheHandlerSixtyTimesASecond) {
    calls = 0;
    Platform::setVector(Platform::kTickVector, countTick);
    TickSource::start();
    auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(calls.load(), 0) << "a tick ran with nobody looking";
    TickSource::deliver();
    int seen = calls.load();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    TickSource::stop();
    int after = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TickSource::deliver();
    EXPECT_EQ(calls.load(), after) << "ticks after stop";
    // A loaded machine may delay single ticks; the schedule keeps the count.
    EXPECT_NEAR(seen, seconds * 60, 4);
}

TEST(TickSource, IdleSleepsUntilTheNextTick) {
    TickSource::start();
    uint64_t first = TickSource::ticks();
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) Platform::idle();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    uint64_t ticked = TickSource::ticks() - first;
    TickSource::stop();
    // Each idle step ends at a tick: thirty of them take about half a second.
    EXPECT_GE(ticked, 28u);
    EXPECT_LE(ticked, 34u);
    EXPECT_GT(seconds, 0.45);
}

TEST(TickSource, IdleSleepsUntilTheTickItIsGiven) {
    // Nothing to read and nothing to write: only the time ends the sleep,
    // at the sixth tick from now and not before.
    TickSource::start();
    uint64_t first = TickSource::ticks();
    auto begin = std::chrono::steady_clock::now();
    Platform::idle(6);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    uint64_t ticked = TickSource::ticks() - first;
    TickSource::stop();
    EXPECT_GE(ticked, 6u);
    EXPECT_GT(seconds, 5.0 / 60);
    EXPECT_LT(seconds, 0.5) << "slept past the time it was given";
}

TEST(TickSource, IdleAfterMovingBytesDoesNotSleep) {
    // A program that sends between its idle steps is busy: thirty sends with
    // an idle step after each take far less than thirty ticks.
    LineDriver::configure("exec:stty -echo; echo ready; exec cat > /dev/null");
    ASSERT_EQ(LineTest::setLine(), 255);
    ASSERT_EQ(LineTest::receive(100, 3, "ready\r\n"), "ready\r\n");  // nothing comes back after this
    TickSource::start();
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) {
        LineTest::writeByte('x');
        Platform::idle();
    }
    double busy = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) Platform::idle();
    double waiting = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    TickSource::stop();
    EXPECT_LT(busy, 0.15);
    EXPECT_GT(waiting, 0.45);
}

}  // namespace
