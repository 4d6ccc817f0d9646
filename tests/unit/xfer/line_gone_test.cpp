// A line that goes away during a block transfer ends it at once, with the
// failure report and without asking whether to keep trying.
#include <string>

#include "machine/comm_port.h"
#include "xfer/receive_engine.h"
#include "xfer/send_engine.h"
#include "xfer_fixture.h"

namespace W = TransferWindow;
using namespace xt;

namespace {

class LineGoneTest : public XferTest {
protected:
    void SetUp() override {
        XferTest::SetUp();
        FreeSpace = {1024, 60000};
        W::open();
        Sim::consoleClear();
    }
    uint64_t goneAt = 0;
    bool gone = false;

    void goAway(const char* reason) {
        gone = true;
        goneAt = Sim::ticks();
        Sim::setLineGone(reason, false);
    }
};

TEST_F(LineGoneTest, ReceiveEndsAtOnce) {
    Settings.useCrc = 1;
    // The sender gives the first block, then the line goes.
    int blocks = 0;
    Sim::setPeer([&] {
        std::string out = Sim::lineTake();
        if (out.empty() || gone) return;
        if (blocks++ == 0) Sim::lineSend(Wire(SOH, 1, std::string(128, 'a'), true));
        else goAway("/dev/ttyUSB0 hung up");
    });
    int result = ReceiveOneFile("C:OUT.BIN", false);
    Sim::setPeer(nullptr);
    EXPECT_EQ(result, -1);
    ASSERT_TRUE(gone);
    // The three bells of the failure take half a second; a receive time-out
    // alone is 625 ticks.
    EXPECT_LT(Sim::ticks() - goneAt, 40u);
    EXPECT_EQ(Sim::consoleWritten().find("Keep trying?"), std::string::npos);
}

TEST_F(LineGoneTest, SendEndsAtOnce) {
    makeFile("IN.BIN", std::string(5000, 'b'));
    // The receiver asks with "C"; the line goes while the first block is out.
    Sim::setPeer([&] {
        if (!gone && !Sim::lineTake().empty()) goAway("tcp:peer:23 closed by the remote");
    });
    Sim::lineSend(std::string(1, 'C'));
    Sim::setTickLimit(Sim::ticks() + 5000);
    int result = SendOneFile("C:IN.BIN", false, 5000);
    Sim::setPeer(nullptr);
    EXPECT_EQ(result, -1);
    ASSERT_TRUE(gone);
    EXPECT_LT(Sim::ticks() - goneAt, 40u);
    EXPECT_EQ(Sim::consoleWritten().find("Keep trying?"), std::string::npos);
}

}  // namespace
