// The line's framing command, its state on the status row, the message when
// it goes and comes back, and opening it again.
#include <string>

#include "command_test_support.h"
#include "commands/line_commands.h"
#include "core/terminal_loop.h"
#include "machine/comm_port.h"

using namespace commands_test;

namespace {

TEST_F(CommandTest, FramingKeysGoToThePortAtOnce) {
    Sim::pushKeys("7e2r\r");
    SetFraming();
    Sim::LineFraming f = Sim::lineFraming();
    EXPECT_EQ(f.dataBits, 7);
    EXPECT_EQ(f.parity, 2);
    EXPECT_EQ(f.stopBits, 2);
    EXPECT_EQ(f.flow, 2);
    EXPECT_EQ(ScreenAt(1, 3, 23), "7E2, RTS/CTS flow      ");
    EXPECT_EQ(Bells(), 0u);
    // Case does not matter; unknown keys beep, a blank only shows it again;
    // the cancel key leaves with the choices made.
    Sim::pushKeys("8NXq \x1b");
    SetFraming();
    f = Sim::lineFraming();
    EXPECT_EQ(f.dataBits, 8);
    EXPECT_EQ(f.parity, 0);
    EXPECT_EQ(f.flow, 1);
    EXPECT_EQ(Bells(), 1u);
    EXPECT_EQ(ScreenAt(1, 3, 23), "8N2, XON/XOFF flow     ");
}

TEST_F(CommandTest, FramingThePortRefusesIsTakenBack) {
    Sim::setRateLimit(100);  // the port now refuses every request
    Sim::pushKeys("7\r");
    SetFraming();
    EXPECT_EQ(Settings.dataBits, 8);
    EXPECT_EQ(Bells(), 1u);
}

TEST_F(CommandTest, LineGoneAndBackAreToldOnceEach) {
    RunPasses(3);
    Sim::setLineGone("exec:sx ended with exit status 3", false);
    RunPasses(3);
    EXPECT_TRUE(CommPort::lineGone());
    EXPECT_EQ(ScreenAt(1, 3, 44), "Line gone: exec:sx ended with exit status 3 ");
    EXPECT_EQ(Bells(), 1u);
    RunPasses(20);
    EXPECT_EQ(Bells(), 1u) << "told once";
    // Typed keys go nowhere, and nothing waits for them.
    Sim::pushKeys("abc");
    RunPasses(20);
    EXPECT_EQ(Sim::lineWritten().find("abc"), std::string::npos);
    Sim::setLineBack();
    RunPasses(3);
    EXPECT_FALSE(CommPort::lineGone());
    EXPECT_EQ(ScreenAt(1, 3, 14), "Line back: sim");
}

// A dead line stays visible: its message does not age out, comes back once
// another message has gone, and a typed key is answered with a bell and the
// reason; once the line is back the mark is gone for good.
TEST_F(CommandTest, AGoneLineStaysOnTheMessageRowUntilItIsBack) {
    RunPasses(3);
    Sim::setLineGone("exec:sh ended with exit status 0", false);
    RunPasses(3);
    const std::string mark = "Line gone: exec:sh ended with exit status 0";
    ASSERT_EQ(ScreenAt(1, 3, 43), mark);
    const uint64_t start = Sim::ticks();
    while (Sim::ticks() - start < 20000 / 16) RunPasses(1);
    EXPECT_TRUE(MessageLine::shown);
    EXPECT_EQ(ScreenAt(1, 3, 43), mark) << "after 20 s";
    EXPECT_EQ(Bells(), 1u);
    // Another message comes and goes; the mark is back after it.
    MessageLine::show("Screen Cleared");
    MessageLine::release();
    MessageLine::age.store(8000);
    RunPasses(2);
    EXPECT_EQ(ScreenAt(1, 3, 43), mark);
    // Keys are refused with the reason, and not sent.
    Sim::pushKeys("ab");
    RunPasses(5);
    EXPECT_EQ(Bells(), 3u);
    EXPECT_EQ(ScreenAt(1, 3, 43), mark);
    EXPECT_EQ(Sim::lineWritten().find("ab"), std::string::npos);
    Sim::setLineBack();
    RunPasses(3);
    EXPECT_EQ(ScreenAt(1, 3, 14), "Line back: sim");
    MessageLine::release();
    MessageLine::age.store(8000);
    RunPasses(3);
    EXPECT_FALSE(MessageLine::shown);
    EXPECT_EQ(ScreenAt(1, 3, 10), "          ");
}

// A report that has just come up (a transfer's result) stands 0.8 s before
// the line's news, which comes within a second; the line's own news does not
// hold the next back.
TEST_F(CommandTest, LineNewsWaitsForAFreshReportOnly) {
    RunPasses(3);
    MessageLine::show("Transfer complete");
    MessageLine::age.store(0);
    Sim::setLineGone("exec:sx ended with exit status 0", false);
    uint64_t start = Sim::ticks();
    while (ScreenAt(1, 3, 10) != "Line gone:" && Sim::ticks() - start < 1000) RunPasses(1);
    EXPECT_GE(Sim::ticks() - start, 800u / 16);
    EXPECT_LE(Sim::ticks() - start, 800u / 16 + 3);
    Sim::setLineBack();
    RunPasses(3);
    ASSERT_EQ(ScreenAt(1, 3, 10), "Line back:");
    Sim::setLineGone("/dev/ttyUSB0 hung up", false);
    start = Sim::ticks();
    RunPasses(3);
    EXPECT_EQ(ScreenAt(1, 3, 31), "Line gone: /dev/ttyUSB0 hung up");
    EXPECT_LE(Sim::ticks() - start, 3u);
}

TEST_F(CommandTest, ReopenTellsWhatBecameOfTheLine) {
    // An open line is only named.
    Screen::moveTo(1, 3);
    ReopenLine();
    EXPECT_EQ(ScreenAt(1, 3, 16), "Line sim is open");
    // A line that cannot come back.
    Sim::setLineGone("tcp:host:23 Connection refused", false);
    RunPasses(3);
    ReopenLine();
    EXPECT_EQ(ScreenAt(1, 3, 47), "Line still gone: tcp:host:23 Connection refused");
    EXPECT_TRUE(CommPort::lineGone());
    // One that can: the rate and framing in force go with the request.
    Sim::setLineBack();
    RunPasses(3);
    Settings.baud = CommPort::setBaud(115200);
    ASSERT_EQ(Settings.baud, 115200u);
    Sim::setLineGone("exec:sh ended with exit status 0", true);
    RunPasses(3);
    int requests = Sim::lineParameterRequests();
    ReopenLine();
    EXPECT_EQ(Sim::lineParameterRequests(), requests + 1);
    EXPECT_EQ(Sim::lineFraming().rate, 115200u);
    EXPECT_EQ(ScreenAt(1, 3, 20), "Line open again: sim");
    EXPECT_FALSE(CommPort::lineGone());
    RunPasses(3);
    EXPECT_EQ(ScreenAt(1, 3, 20), "Line open again: sim") << "no second report";
}

TEST_F(CommandTest, TimedReceiveOnAGoneLineReturnsAtOnce) {
    Sim::lineSend("xy");
    Sim::setLineGone("/dev/ttyUSB0 hung up", false);
    // What arrived before it went is still taken.
    EXPECT_EQ(CommPort::receive(100), 'x');
    EXPECT_EQ(CommPort::receive(100), 'y');
    uint64_t start = Sim::ticks();
    EXPECT_EQ(CommPort::receive(1000), -1);
    EXPECT_EQ(CommPort::receive(1000), -1);
    CommPort::purge(100);
    EXPECT_LE(Sim::ticks() - start, 3u);
}

}  // namespace
