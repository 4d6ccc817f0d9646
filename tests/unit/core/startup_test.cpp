#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture/capture.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/terminal_loop.h"
#include "machine/comm_port.h"
#include "machine/tick_clock.h"
#include "platform/console_model.h"
#include "platform/platform.h"
#include "platform/sim/sim.h"
#include "screen/screen.h"
#include "support/program.h"
#include "ui/prompts.h"

namespace {

const char kNotEnoughMemory[] =
    "**** Fatal error: not enough memory ****\a\n\r**** Ovik cannot be run ****\a\n\r";

struct Division {
    unsigned long free;
    unsigned ring, capture, screen;
    int lines;
};

// One start per process: each instance is a test of its own.
class StartUpDivision : public ::testing::TestWithParam<Division> {};

TEST_P(StartUpDivision, SevenTwoOne) {
    const Division& c = GetParam();
    Sim::reset();
    StartProgram(c.free);
    EXPECT_EQ(BufferBlock::ringAreaSize, c.ring);
    EXPECT_EQ(BufferBlock::captureAreaSize, c.capture);
    EXPECT_EQ(BufferBlock::screenAreaSize, c.screen);
    EXPECT_EQ(ScreenBuffer::lines, c.lines);
    EXPECT_EQ(ScreenBuffer::hidden, c.lines - 24);
    EXPECT_EQ(BufferBlock::captureArea, BufferBlock::screenArea + c.screen);
    EXPECT_EQ(BufferBlock::ringArea, BufferBlock::captureArea + c.capture);
    EXPECT_EQ(CaptureBuffer::capacity, c.capture);
    EXPECT_EQ(CaptureBuffer::data, BufferBlock::captureArea);
    EXPECT_FALSE(Capturing);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StartUpDivision,
                         ::testing::Values(Division{2944, 294, 588, 2058, 25},
                                           Division{10000, 1000, 2000, 7000, 87},
                                           Division{65535, 6553, 13106, 45871, 500},
                                           Division{655360, 6553, 13106, 45871, 500}));

TEST(StartUpMemory, OneByteShortIsFatal) {
    Sim::reset();
    Platform::InterruptHandler vector = Platform::getVector(Platform::kTickVector);
    Sim::setFreeMemory(2943);
    int code = Sim::runUntilExit([] {
        static char name[] = "vastrel";
        static char* argv[] = {name, nullptr};
        BringUp(1, argv);
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(Sim::consoleWritten(), kNotEnoughMemory);
    // Nothing else changed.
    EXPECT_TRUE(Sim::breakCheck());
    EXPECT_EQ(Sim::lineParameterRequests(), 0);
    EXPECT_EQ(Platform::getVector(Platform::kTickVector), vector);
}

TEST(StartUpMemory, ExactThresholdStarts) {
    Sim::reset();
    int code = Sim::runUntilExit([] { StartProgram(2944); });
    EXPECT_EQ(code, -1000);
    EXPECT_EQ(ScreenBuffer::lines, 25);
}

TEST(StartUpPort, RefusedLineParametersAreFatal) {
    Sim::reset();
    Sim::setLineAccepted(false);
    Platform::InterruptHandler vector = Platform::getVector(Platform::kTickVector);
    int code = Sim::runUntilExit([] { StartProgram(); });
    EXPECT_EQ(code, 1);
    const std::string& out = Sim::consoleWritten();
    const std::string message = "Requires MS-DOS version 2.05 or later ... sorry.\r\n";
    ASSERT_GE(out.size(), message.size());
    EXPECT_EQ(out.substr(out.size() - message.size()), message);
    EXPECT_TRUE(Sim::breakCheck());
    EXPECT_EQ(Platform::getVector(Platform::kTickVector), vector);
    EXPECT_NE(Sim::screenText().find("Type ESCape for Menu"), std::string::npos);
}

class StartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        strcpy(AnswerLine, "left over");
        StartProgram();
    }
};

TEST_F(StartUpTest, BannerFrame) {
    const std::string text = "Vastrel - Quarrendel  5 November 1985  v3.4    -    Type ESCape for Menu";
    EXPECT_EQ(Sim::screenRow(0), "l" + std::string(78, 'q') + "k");
    std::string row1 = "x  " + text;
    row1.resize(79, ' ');
    EXPECT_EQ(Sim::screenRow(1), row1 + "x");
    EXPECT_EQ(Sim::screenRow(2), "x" + std::string(78, ' ') + "x");
    EXPECT_EQ(Sim::screenRow(3), "m" + std::string(78, 'q') + "j");
    for (int r = 4; r < 24; ++r) EXPECT_EQ(Sim::screenRow(r), std::string(80, ' ')) << r;
    EXPECT_EQ(ConsoleModel::cursorRow(), 23);
    EXPECT_EQ(ConsoleModel::cursorCol(), 0);
}

TEST_F(StartUpTest, StateAfterStartUp) {
    EXPECT_FALSE(Sim::breakCheck());
    EXPECT_TRUE(SavedBreakCheck);
    EXPECT_EQ(Sim::speedCode(), 9);
    EXPECT_EQ(Settings.baud, 1200);
    EXPECT_EQ(Platform::getVector(Platform::kTickVector), &TickClock::onTick);
    EXPECT_EQ(AnswerLine[0], '\0');
    EXPECT_TRUE(MessageLine::shown);
    EXPECT_EQ(MessageLine::age.load(), -30000);
    EXPECT_EQ(ScreenBuffer::row, 23);
    EXPECT_EQ(ScreenBuffer::col, 0);
    EXPECT_EQ(Sim::lineWritten(), "");
    // The loop's three Tickers run.
    Sim::advance(2);
    EXPECT_EQ(MessageLine::age.load(), -30000 + 32);
    EXPECT_EQ(keyPollTimer.load(), 32);
    EXPECT_EQ(CommPort::quietTime.load(), 32);
}

TEST_F(StartUpTest, ScreenGeometry) {
    EXPECT_EQ(Settings.columns, 80);
    EXPECT_EQ(Settings.rows, 24);
    EXPECT_EQ(Settings.statusRow, 23);
}

TEST(StartUpAgain, SecondStartInOneProcessRegistersTheTickersOnce) {
    Sim::reset();
    StartProgram();
    Sim::reset();
    StartProgram();
    keyPollTimer.store(0);
    Sim::advance(3);
    EXPECT_EQ(keyPollTimer.load(), 48);
    Ticker extra{0};
    EXPECT_EQ(TickClock::addTicker(&extra), 3);
    TickClock::removeTicker(3);
}

TEST(StartUpWords, CommandLineWordsChangeNothing) {
    Sim::reset();
    static char a0[] = "vastrel", a1[] = "x9", a2[] = "3", a3[] = "-fast";
    static char* argv[] = {a0, a1, a2, a3, nullptr};
    BringUp(4, argv);
    EXPECT_EQ(Settings.commandKey, 27);
    EXPECT_EQ(Settings.terminalType, 2);
    EXPECT_EQ(Settings.baud, 1200);
    EXPECT_EQ(Sim::speedCode(), 9);
    EXPECT_NE(Sim::screenRow(1).find("Type ESCape for Menu"), std::string::npos);
    EXPECT_EQ(Sim::lineWritten(), "");
}

}  // namespace
