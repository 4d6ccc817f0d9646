// A KERMIT sender's send-init arriving in the terminal: seen in the stream,
// it starts a receive (autodownload), or is held for the receive command.
#include <string>
#include <vector>

#include "kermit/kermit_start.h"
#include "kermit_fixture.h"
#include "kermit_peer.h"

using ktest::KermitTest;
using ktest::StatusText;

namespace {

class StartTest : public KermitTest {
protected:
    // Watches the bytes; the index of the byte that completed a send-init,
    // or -1.
    static int Seen(const std::string& bytes) {
        KermitStart::reset();
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (KermitStart::watch(static_cast<uint8_t>(bytes[i]))) return static_cast<int>(i);
        }
        return -1;
    }

    std::string File(const std::string& name) {
        std::string content;
        if (!ktest::ReadHostFile(name, &content)) return "<missing>";
        return content;
    }

    kpeer::Sender sender;
};

TEST_F(StartTest, ASendInitIsSeenInTheStreamAndNothingElseIs) {
    const std::string init = kpeer::Frame('S', 0, "~* @-#Y1~");
    std::string parity;
    for (char c : init) parity += static_cast<char>(c | 0x80);
    std::string badCheck = init;
    badCheck[badCheck.size() - 2] ^= 1;
    struct Case {
        const char* what;
        std::string bytes;
        int parity;
        int seen;  // index of the completing byte, -1 for none
    };
    const int end = static_cast<int>(init.size()) - 2;  // the check character
    const std::vector<Case> cases = {
        {"after text", "$ kermit -s x\r\n" + init, 0, 15 + end},
        {"alone", init, 0, end},
        {"a new mark starts again", std::string("\x01, S~*") + init, 0, 6 + end},
        {"with parity bits, on a line with parity", parity, 2, end},
        {"with parity bits, on a line without", parity, 0, -1},
        {"a bad check", badCheck, 0, -1},
        {"another type", kpeer::Frame('F', 0, "NAME.TXT"), 0, -1},
        {"an acknowledgement of a send-init", kpeer::Frame('Y', 0, "~* @-#Y1~"), 0, -1},
        {"too few fields", kpeer::Frame('S', 0, "~* @"), 0, -1},
        {"a control character inside", kpeer::Frame('S', 0, "~* @\x0d#Y1~"), 0, -1},
    };
    for (const Case& c : cases) {
        Settings.parity = c.parity;
        EXPECT_EQ(Seen(c.bytes), c.seen) << c.what;
    }
}

// The remote's `kermit -s` prints its send-init and waits: with no key
// pressed the files arrive in the current directory, and the window reports
// the end.
TEST_F(StartTest, ASendInitInTheTerminalStartsAReceive) {
    Settings.kermitAutoDownload = 1;
    const std::string data = ktest::RandomBytes(5000, 3);
    sender.batch = {{"FIRST.BIN", data}, {"Second.txt", "two\r\n"}};
    sender.attach();
    RunUntilQuiet();
    EXPECT_TRUE(sender.finished);
    EXPECT_EQ(StatusText(), "All Files Recieived");
    EXPECT_TRUE(File("first.bin") == data);
    EXPECT_EQ(File("Second.txt"), "two\r\n");
    // Answered at once: the sender never had to send its send-init again.
    ASSERT_FALSE(sender.sentWire.empty());
    EXPECT_NE(sender.sentWire.size() > 1 ? sender.sentWire[1][3] : 'F', 'S');
}

// Turned off, the send-init is only shown; the receive command then answers
// it at once, before the sender times out and sends it again.
TEST_F(StartTest, TurnedOffTheWaitingSendInitIsAnsweredByTheReceiveCommand) {
    Settings.kermitAutoDownload = 0;
    sender.batch = {{"X.DAT", "content"}};
    sender.timeoutTicks = 10000;  // the sender would wait long before asking again
    sender.attach();
    RunUntilQuiet();
    EXPECT_TRUE(sender.answers.empty());
    EXPECT_NE(Sim::screenText().find("S~* @-#Y1~"), std::string::npos);
    const uint64_t pressed = Sim::ticks();
    Sim::pushKeys("\x1b" "r" "*\r");
    RunUntilQuiet();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    EXPECT_EQ(File("x.dat"), "content");
    ASSERT_FALSE(sender.answerTicks.empty());
    EXPECT_LT(sender.answerTicks[0] - pressed, 60u);  // a second
    EXPECT_EQ(sender.sentWire[0][3], 'S');
    EXPECT_NE(sender.sentWire[1][3], 'S');
}

}  // namespace
