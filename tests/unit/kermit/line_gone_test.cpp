// A line that goes away during a KERMIT transfer ends it at once, with the
// failure report and without asking whether to keep trying.
#include <string>

#include "kermit/kermit_commands.h"
#include "kermit_fixture.h"
#include "kermit_peer.h"
#include "machine/comm_port.h"

using kpeer::Packet;
using kpeer::Reply;
using ktest::KermitTest;

namespace {

TEST_F(KermitTest, SendEndsAtOnceWhenTheLineGoes) {
    ktest::WriteHostFile("big.bin", ktest::RandomBytes(20000, 3));
    kpeer::Receiver receiver;
    uint64_t goneAt = 0;
    bool gone = false;
    receiver.script = [&](const Packet& p, int) {
        if (p.type != 'D' || gone) return Reply::kAnswer;
        gone = true;
        goneAt = Sim::ticks();
        Sim::setLineGone("tcp:peer:23 closed by the remote", false);
        return Reply::kSilent;
    };
    receiver.attach();
    Sim::pushKeys("big.bin\r");
    SendFiles();
    ASSERT_TRUE(gone);
    // Well under one packet time-out (seconds), let alone the tries.
    EXPECT_LT(Sim::ticks() - goneAt, 20u);
    EXPECT_TRUE(CommPort::lineGone());
    EXPECT_EQ(Sim::consoleWritten().find("Keep trying?"), std::string::npos);
    EXPECT_GE(Bells(), 1u);  // the failure's bell
}

TEST_F(KermitTest, ReceiveEndsAtOnceWhenTheLineGoes) {
    kpeer::Sender sender;
    sender.batch = {{"A.TXT", ktest::RandomBytes(20000, 4)}};
    uint64_t goneAt = 0;
    bool gone = false;
    sender.script = [&](size_t i, int, std::string&) {
        if (i < 3) return true;
        if (!gone) {
            gone = true;
            goneAt = Sim::ticks();
            Sim::setLineGone("exec:sz ended with exit status 3", false);
        }
        return false;
    };
    sender.attach();
    Sim::pushKeys("*\r");
    ReceiveFiles();
    ASSERT_TRUE(gone);
    EXPECT_LT(Sim::ticks() - goneAt, 20u);
    EXPECT_EQ(Sim::consoleWritten().find("Keep trying?"), std::string::npos);
}

}  // namespace
