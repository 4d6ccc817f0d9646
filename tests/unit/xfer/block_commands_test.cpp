// The t and r commands in the block modes: the answer line, words and
// wildcards, the per-word question, the end of a batch, the target of a
// received batch and the free space of its disk.
#include <cstring>
#include <filesystem>

#include "commands/command_prompt.h"
#include "files/file_names.h"
#include "screen/screen.h"
#include "xfer/block_commands.h"
#include "xfer/receive_engine.h"
#include "xfer/send_engine.h"
#include "xfer_fixture.h"

namespace W = TransferWindow;
using namespace xt;

namespace {

class CommandTest : public XferTest {
protected:
    void SetUp() override {
        XferTest::SetUp();
        MessageLine::shown = false;
        RepaintRow = 3;
        rx.startDelay = 200;
    }

    void transmit(const std::string& answer) {
        Sim::pushKeys(answer + "\r");
        Sim::setPeer(std::ref(rx));
        SendBlockFiles();
        Sim::setPeer(nullptr);
    }

    void receive(const std::string& answer, const std::vector<Step>& steps) {
        peer.add(steps);
        Sim::pushKeys(answer + "\r");
        Sim::setPeer(std::ref(peer));
        ReceiveBlockFiles();
        Sim::setPeer(nullptr);
        EXPECT_TRUE(peer.steps.empty()) << peer.steps.size() << " steps of the script left";
        for (const std::string& p : peer.problems) ADD_FAILURE() << p;
    }

    // The steps of one file sent in a batch, ending with the ACK of its EOT.
    static std::vector<Step> BatchFile(const std::string& form, const std::string& data) {
        std::vector<Step> steps = NameSteps(form);
        int request = CRCREQ;
        for (const std::string& b : Blocks(data, true)) {
            steps.push_back({request, b});
            request = ACK;
        }
        steps.push_back({request, Byte(EOT)});
        steps.push_back({ACK, ""});
        return steps;
    }

    bool shown(const std::string& text) const {
        return Sim::consoleWritten().find(text) != std::string::npos;
    }

    SimReceiver rx;
    ScriptPeer peer;
};

TEST_F(CommandTest, EmptyAnswerReturnsAtOnceAndGivesTheRowsBack) {
    for (uint16_t mode : {1, 2, 3}) {
        Settings.transferMode = mode;
        for (bool send : {true, false}) {
            RepaintRow = 3;
            Sim::pushKeys(" ,\r");
            if (send) {
                SendBlockFiles();
            } else {
                ReceiveBlockFiles();
            }
            EXPECT_EQ(RepaintRow, 5) << mode;
            EXPECT_FALSE(MessageLine::shown) << mode;
            EXPECT_EQ(Sim::lineTake(), "") << mode;
        }
    }
}

TEST_F(CommandTest, PromptsByMode) {
    struct Case {
        uint16_t mode;
        bool send;
        const char* prompt;
    };
    const Case cases[] = {
        {1, true, "File(s) to send: "},
        {2, false, "Disk or directory to put files, or * for current: "},
        {3, true, "File to send: "},
        {3, false, "File to receive: "},
    };
    for (const Case& c : cases) {
        Settings.transferMode = c.mode;
        Sim::pushKeys("\r");
        if (c.send) {
            SendBlockFiles();
        } else {
            ReceiveBlockFiles();
        }
        EXPECT_EQ(Sim::screenRow(1).substr(3, strlen(c.prompt)), c.prompt);
    }
}

TEST_F(CommandTest, XmodemTakesOnlyASingleFile) {
    struct Case {
        bool send;
        const char* answer;
        const char* message;
    };
    const Case cases[] = {
        {true, "a.txt b.txt", "Must be only a single file"},
        {true, "*.txt", "Must be only a single file"},
        {true, "a?.txt", "Must be only a single file"},
        {false, "a.txt,b.txt", "Must be a single file"},
        {false, "x*", "Must be a single file"},
    };
    makeFile("A.TXT", "a");
    for (const Case& c : cases) {
        Sim::consoleClear();
        Sim::pushKeys(std::string(c.answer) + "\r");
        if (c.send) {
            SendBlockFiles();
        } else {
            ReceiveBlockFiles();
        }
        EXPECT_EQ(Sim::screenRow(1).substr(40, strlen(c.message)), c.message) << c.answer;
        EXPECT_EQ(bells(), 1) << c.answer;
        EXPECT_EQ(Sim::lineTake(), "") << c.answer;
        EXPECT_EQ(RepaintRow, 0);
        EXPECT_TRUE(MessageLine::shown);
    }
}

TEST_F(CommandTest, XmodemDirectoryWordSendsEachFileAlone) {
    std::filesystem::create_directory(path("SUB"));
    makeFile("SUB/ONE.BIN", RandomBytes(128, 1));
    makeFile("SUB/TWO.BIN", RandomBytes(128, 2));
    rx.again = true;
    transmit("sub");
    ASSERT_EQ(rx.files.size(), 2u);
    std::vector<std::string> got = rx.files;
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = {RandomBytes(128, 1), RandomBytes(128, 2)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(rx.names.empty());
}

TEST_F(CommandTest, BatchSendsEveryWordAndAsksAfterAWordThatMatchesNothing) {
    Settings.transferMode = 2;
    makeFile("A.TXT", "");
    makeFile("B.TXT", RandomBytes(1000, 3));
    rx.batch = true;
    auto question = std::make_shared<Answerer>("no matching files, try next one? [y,n] ", "y");
    Sim::setTickHook([question] { (*question)(); });
    transmit("a.txt none.x b.txt");
    EXPECT_EQ(question->asked, 1);
    EXPECT_EQ(rx.names, (std::vector<std::string>{"A       TXT", "B       TXT"}));
    ASSERT_EQ(rx.files.size(), 2u);
    EXPECT_EQ(rx.files[1].substr(0, 1000), RandomBytes(1000, 3));
    EXPECT_TRUE(rx.batchEnded);
    EXPECT_TRUE(shown("Completing transmission"));
    EXPECT_EQ(status().substr(3, 21), "All files transmitted");
    EXPECT_EQ(Sim::screenRow(3).substr(10, 5), "2    ");
}

TEST_F(CommandTest, BatchEndingWithAWordThatMatchesNothingIsAnError) {
    Settings.transferMode = 2;
    makeFile("A.TXT", "abc");
    rx.batch = true;
    auto question = std::make_shared<Answerer>("no matching files, try next one?", "");
    Sim::setTickHook([question] { (*question)(); });
    transmit("a.txt none.x");
    EXPECT_EQ(question->asked, 0);
    EXPECT_EQ(rx.names.size(), 1u);
    EXPECT_TRUE(rx.batchEnded);
    EXPECT_EQ(status().substr(3, 23), "File transmission error");
}

TEST_F(CommandTest, NoAfterAnUnmatchedWordStopsTheWords) {
    Settings.transferMode = 2;
    makeFile("B.TXT", "b");
    rx.batch = true;
    auto question = std::make_shared<Answerer>("no matching files, try next one? [y,n] ", "n");
    Sim::setTickHook([question] { (*question)(); });
    transmit("none.x b.txt");
    EXPECT_EQ(question->asked, 1);
    EXPECT_TRUE(rx.names.empty());
    EXPECT_EQ(status().substr(3, 22), "No matching disk files");
}

TEST_F(CommandTest, NothingMatchedAnywhere) {
    Settings.transferMode = 2;
    transmit("none.*");
    EXPECT_EQ(status().substr(3, 22), "No matching disk files");
    EXPECT_EQ(bells(), 1);
    EXPECT_EQ(rx.sent, "") << "no batch to end";
}

TEST_F(CommandTest, SolvarStatisticsIgnoredCostThreeWaitsOncePerCommand) {
    Settings.transferMode = 1;
    makeFile("A.DAT", RandomBytes(10, 4));
    makeFile("B.DAT", RandomBytes(10, 5));
    rx.batch = true;
    rx.answer = [](SimReceiver&, const Frame& f) {
        return f.kind == 'S' ? std::string() : (f.good ? Byte(ACK) : Byte(NAK));
    };
    transmit("*.dat");
    std::string kinds;
    for (const Frame& f : rx.frames) kinds += f.kind;
    EXPECT_EQ(kinds, "SSSBEBE");
    EXPECT_EQ(rx.names.size(), 2u);
    EXPECT_EQ(status().substr(3, 21), "All files transmitted");

    // The next command offers them again.
    rx = SimReceiver();
    rx.startDelay = 200;
    rx.batch = true;
    transmit("a.dat");
    ASSERT_FALSE(rx.frames.empty());
    EXPECT_EQ(rx.frames[0].kind, 'S');
}

TEST_F(CommandTest, BatchReceiveIntoTheTargetUntilTheSenderEndsIt) {
    Settings.transferMode = 2;
    Sim::mapDrive('B', (std::filesystem::path(drive) / "DRIVEB").string());
    std::filesystem::create_directory(path("DRIVEB"));
    std::filesystem::create_directory(path("IN"));
    struct Case {
        const char* answer;
        const char* where;  // directory of C: the files land in
    };
    const Case cases[] = {
        {"in", "IN/"}, {"*", ""}, {"nosuch", ""}, {"b:", "DRIVEB/"}, {"c:in\\", "IN/"},
    };
    for (const Case& c : cases) {
        std::vector<Step> steps = BatchFile("ONE     BIN", RandomBytes(130, 6));
        const auto two = BatchFile("TWO     TXT", "two");
        steps.insert(steps.end(), two.begin(), two.end());
        steps.push_back({NAK, Byte(ACK) + Byte(EOT)});
        Sim::consoleClear();
        receive(c.answer, steps);
        EXPECT_EQ(content(std::string(c.where) + "ONE.BIN"), Padded(RandomBytes(130, 6).substr(128)).insert(0, RandomBytes(130, 6).substr(0, 128)))
            << c.answer;
        EXPECT_EQ(content(std::string(c.where) + "TWO.TXT"), Padded("two")) << c.answer;
        EXPECT_EQ(status().substr(3, 18), "All files received") << c.answer;
        std::filesystem::remove(path(std::string(c.where) + "ONE.BIN"));
        std::filesystem::remove(path(std::string(c.where) + "TWO.TXT"));
    }
}

TEST_F(CommandTest, FreeSpaceIsMeasuredOnTheTargetDrive) {
    const DiskFreeResult c = DiskFree(0);
    FreeSpace = {7, 1234};
    receive("x.bin", {{CRCREQ, Wire(SOH, 1, "x", true)}, {ACK, Byte(EOT)}, {ACK, ""}});
    EXPECT_EQ(FreeSpace.bytesPerCluster, static_cast<uint16_t>(c.bytesPerSector * c.sectorsPerCluster));
    EXPECT_EQ(FreeSpace.freeClusters, c.freeClusters);
    EXPECT_EQ(content("X.BIN"), Padded("x"));

    // A drive that does not exist: 1024-byte clusters, the free count kept.
    FreeSpace = {7, 1234};
    receive("q:x.bin", CancelSteps());
    EXPECT_EQ(FreeSpace.bytesPerCluster, 1024);
    EXPECT_EQ(FreeSpace.freeClusters, 1234);
    EXPECT_EQ(status().substr(3, 22), "Can't create disk file");
}

// YMODEM's block 0 with a name and a size, or empty.
std::string NameBlock(const std::string& name, const std::string& size) {
    std::string data = name;
    if (!name.empty()) data += '\0' + size;
    data.resize(128, '\0');
    return Wire(SOH, 0, data, true);
}

// A YMODEM-g batch through the r command.  A streaming sender does not wait
// for the ACK of its closing block 0, so when that block is lost (lrzsz's sb
// discards it as it exits on a pty) the batch ends after five silent
// requests instead of the twenty tries and the question; a fault in the
// stream cancels the sender and ends the batch at once.  Without streaming
// the design's tries and question stay.
TEST_F(CommandTest, YmodemBatchEndsAtAStreamFaultOrASilentSenderAfterAStreamedFile) {
    Settings.transferMode = 6;
    const std::string one = RandomBytes(1030, 51);
    const std::string oneStream = Wire(STX, 1, one.substr(0, 1024), true) +
                                  Wire(SOH, 2, one.substr(1024), true) + Byte(EOT);
    std::string damaged = Wire(STX, 1, RandomBytes(1024, 52), true);
    damaged[100] = static_cast<char>(damaged[100] ^ 8);
    struct Case {
        const char* what;
        bool streaming;
        std::string after;  // what the sender does once ONE.BIN is whole: '.' silence
        const char* status;
    };
    const Case cases[] = {
        {"streamed, closing block lost", true, ".....",
         "Sender silent after its last file: batch ended"},
        {"streamed, second file damaged", true, "D", "Streaming error, transfer ended"},
        {"not streamed, sender silent", false, std::string(20, '.'), "Can't get the filename"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings.ymodemStreaming = c.streaming ? 1 : 0;
        const int request = c.streaming ? 'G' : CRCREQ;
        std::vector<Step> steps = {{request, NameBlock("one.bin", "1030")}, {ACK, ""}};
        if (c.streaming) {
            steps.push_back({request, oneStream});
        } else {
            steps.push_back({request, oneStream.substr(0, 1029)});
            steps.push_back({ACK, oneStream.substr(1029, 133)});
            steps.push_back({ACK, Byte(EOT)});
        }
        steps.push_back({ACK, ""});
        for (char a : c.after) {
            if (a == '.') steps.push_back({request, ""});
        }
        if (c.after == "D") {
            steps.push_back({request, NameBlock("two.bin", "5000")});
            steps.push_back({ACK, ""});
            steps.push_back({request, damaged});
        }
        if (c.after != ".....") {
            const auto cancel = CancelSteps();
            steps.insert(steps.end(), cancel.begin(), cancel.end());
        }
        answerKeepTrying("n");
        Sim::consoleClear();
        const uint64_t began = Sim::ticks();
        receive("*", steps);
        EXPECT_EQ(content("one.bin"), one);
        EXPECT_EQ(status().substr(3, strlen(c.status)), c.status);
        EXPECT_EQ(keepTrying->asked, c.streaming ? 0 : 1);
        if (c.after == ".....") {
            // Five requests two seconds apart after the file's end.
            EXPECT_LE(Sim::ticks() - began, TicksFor(5 * 200 + 300));
        }
        std::filesystem::remove(path("one.bin"));
        std::filesystem::remove(path("TWO.BIN"));
    }
    Settings.ymodemStreaming = 0;
}

}  // namespace

namespace {

// Bytes no engine takes for a header, a request or a cancel.
std::string Junk(size_t n, unsigned seed) {
    std::string s = RandomBytes(n, seed);
    for (char& c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 'C' || b == 'G' || (b & 0x7F) < 0x20) c = '.';
    }
    return s;
}

}  // namespace

// Whatever the line streams without a pause, the cancel key is answered
// within a look (100 ms) and the transfer ends within a second of the "n".
TEST_F(CommandTest, TheCancelKeyIsAnsweredWhateverTheLineStreams) {
    makeFile("A.TXT", RandomBytes(20000, 3));
    struct Stream {
        const char* what;
        std::string piece;  // sent every tick from the start of the command
    };
    const Stream streams[] = {
        {"garbage", Junk(160, 4)},
        {"pads", std::string(160, '*')},
        {"XON", std::string(160, '\x11')},
        {"a sender's retransmission of a bad block", Wire(SOH, 7, "x", true).substr(0, 100)},
    };
    struct Mode {
        uint16_t mode;
        uint16_t use1K;
        const char* name;
    } modes[] = {{3, 0, "XMODEM"}, {3, 1, "XMODEM-1K"}, {6, 0, "YMODEM"}, {2, 0, "MODEM7"}, {1, 0, "SOLVAR"}};
    for (const Mode& m : modes) {
        for (bool send : {false, true}) {
            for (const Stream& s : streams) {
                SCOPED_TRACE(std::string(m.name) + (send ? " send, " : " receive, ") + s.what);
                Settings.transferMode = m.mode;
                Settings.use1K = m.use1K;
                Sim::lineTake();
                Sim::consoleClear();
                const uint64_t began = Sim::ticks();
                const uint64_t pressed = began + 120;
                uint64_t asked = 0;
                uint64_t told = 0;
                std::string out;
                Sim::setTickHook([&] {
                    if (told == 0) Sim::lineSend(s.piece);
                    if (asked == 0 && shown("Keep trying?")) asked = Sim::ticks();
                });
                Sim::setPeer([&] {
                    out += Sim::lineTake();
                    if (told == 0 && out.find(std::string(8, '\x18')) != std::string::npos)
                        told = Sim::ticks();
                });
                Sim::pushKeys(send ? "A.TXT\r" : (m.mode == 3 ? "B.TXT\r" : "*\r"));
                Sim::pushKeyAt(pressed, 0x1b);
                Sim::pushKeyAt(pressed, 'n');
                if (send) {
                    SendBlockFiles();
                } else {
                    ReceiveBlockFiles();
                }
                const uint64_t ended = Sim::ticks();
                Sim::setTickHook(nullptr);
                Sim::setPeer(nullptr);
                if (asked == 0) {
                    ADD_FAILURE() << "never asked";
                    continue;
                }
                // Asked within a look of the key, or before it when what the
                // line sent used the tries up.
                EXPECT_LE(asked, pressed + 7) << "asked " << asked - pressed << " ticks after the key";
                const uint64_t answered = asked > pressed ? asked : pressed;
                if (!out.empty()) {
                    if (told == 0) {
                        ADD_FAILURE() << "the peer was never told: " << status();
                        continue;
                    }
                    EXPECT_LE(told, answered + 2);
                }
                // Within a second of the answer.
                EXPECT_LE(ended, answered + 63) << "ended " << ended - answered << " ticks after the answer";
            }
        }
    }
}
