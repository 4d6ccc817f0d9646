// A KERMIT sender's send-init arriving in the terminal: seen in the stream,
// it starts a receive (autodownload), or is held for the receive command.
#include <string>
#include <vector>

#include "kermit/kermit_commands.h"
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

namespace {

// Whatever the line sends, silence included, the cancel key is answered
// within a look (100 ms) and the transfer ends within a second of the "n":
// the wait for a packet used to look at the keyboard once a second.
TEST_F(KermitTest, TheCancelKeyIsAnsweredWhateverTheLineSends) {
    ktest::WriteHostFile("a.txt", ktest::RandomBytes(5000, 3));
    struct Stream {
        const char* what;
        std::string piece;  // sent every tick until the error packet
    };
    const Stream streams[] = {
        {"silence", ""},
        {"garbage", std::string(160, '~')},
        {"XON", std::string(160, '\x11')},
        {"a packet begun again and again", std::string("\x01" "~") + std::string(40, '#')},
    };
    for (bool send : {false, true}) {
        for (const Stream& s : streams) {
            SCOPED_TRACE(std::string(send ? "send, " : "receive, ") + s.what);
            Sim::lineTake();
            Sim::consoleClear();
            const uint64_t pressed = Sim::ticks() + 100;
            uint64_t asked = 0;
            uint64_t offered = 0;
            uint64_t told = 0;
            const unsigned long bells = Bells();
            std::string out;
            Sim::setTickHook([&] {
                if (told == 0) Sim::lineSend(s.piece);
                // The offer begins with its bells.
                if (offered == 0 && Sim::ticks() >= pressed && Bells() > bells) offered = Sim::ticks();
                // The user reads the question, then answers.
                if (asked == 0 && Sim::consoleWritten().find("Keep trying?") != std::string::npos) {
                    asked = Sim::ticks();
                    Sim::pushKey('n');
                }
            });
            Sim::setPeer([&] {
                out += Sim::lineTake();
                // The packet that ends the transfer: SOH, length, number, E.
                const size_t mark = out.rfind('\x01');
                if (told == 0 && mark != std::string::npos && mark + 3 < out.size() &&
                    out[mark + 3] == 'E')
                    told = Sim::ticks();
            });
            Sim::pushKeys(send ? "a.txt\r" : "*\r");
            Sim::pushKeyAt(pressed, Settings.cancelKey);
            if (send) {
                SendFiles();
            } else {
                ReceiveFiles();
            }
            const uint64_t ended = Sim::ticks();
            Sim::setTickHook(nullptr);
            Sim::setPeer(nullptr);
            if (asked == 0) {
                ADD_FAILURE() << "never asked";
                continue;
            }
            // Within a look of the key (the three bells of the tries pushed
            // past the limit, then the question), or before it when what the
            // line sent used the tries up.
            if (asked >= pressed) {
                EXPECT_NE(offered, 0u);
                EXPECT_LE(offered, pressed + 7) << "offered " << offered - pressed << " ticks after the key";
                EXPECT_LE(asked, offered + 32) << "asked " << asked - offered << " ticks after the bells";
            }
            EXPECT_LE(ended, asked + 63) << "ended " << ended - asked << " ticks after the answer";
            EXPECT_EQ(ktest::StatusText(), "File Not Transferred");
        }
    }
}

}  // namespace
