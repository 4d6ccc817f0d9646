// The receive engine against scripted senders: each header the program
// sends is answered by the next step of the script.
#include <filesystem>

#include "machine/comm_port.h"
#include "machine/tick_clock.h"
#include "platform/dos.h"

#include "zmodem/zmodem.h"
#include "zmodem_fixture.h"

using namespace zt;

namespace {

std::string Offer(const std::string& info, bool crc32, uint8_t conversion = 1) {
    return BinHeader(ZFILE, F0(conversion), crc32) + Subpacket(info, CRCW, crc32);
}

std::string Info(const std::string& name, size_t size, unsigned long mtime = 01234567012) {
    char numbers[64];
    snprintf(numbers, sizeof numbers, "%zu %lo 100644 0 1 %zu", size, mtime, size);
    return name + std::string(1, '\0') + numbers;
}

const std::string End = HexHeader(ZFIN, 0);

class ReceiveTest : public ZmodemTest {
protected:
    int receive(const std::vector<Reply>& script, const char* directory = "") {
        end.script.assign(script.begin(), script.end());
        Sim::setPeer(std::ref(end));
        const int result = ZmodemReceive(directory);
        Sim::setPeer(nullptr);
        EXPECT_TRUE(end.script.empty()) << end.script.size() << " steps of the script left";
        for (const std::string& p : end.problems) ADD_FAILURE() << p;
        return result;
    }
    const Event& firstHeader() const { return end.parser.events.front(); }

    ScriptEnd end;
};

TEST_F(ReceiveTest, FilesArriveWholeInEitherCheckWithTheirDates) {
    const std::string big = RandomBytes(5000, 1);
    for (bool crc32 : {true, false}) {
        Settings.useCrc = crc32;
        const int result = receive({
            {ZRINIT, Offer(Info("big.bin", big.size()), crc32)},
            {ZRPOS, DataFrames(big, 0, crc32), 0},
            {ZRINIT, Offer(Info("Empty", 0), crc32)},
            {ZRPOS, BinHeader(ZEOF, 0, crc32), 0},
            {ZRINIT, End},
            {ZFIN, "OO"},
        });
        EXPECT_EQ(result, 0);
        // CRC-32 is offered only when the check is on; the stream and
        // full duplex always.
        EXPECT_EQ(firstHeader().pos >> 24, crc32 ? 0x23u : 0x03u);
        EXPECT_EQ(content("big.bin"), big);
        EXPECT_TRUE(exists("Empty"));
        const int h = Dos::open("big.bin", Dos::kRead);
        EXPECT_EQ(Dos::getFileSeconds(h), 01234567012);
        Dos::close(h);
        EXPECT_NE(status().find("All files received"), std::string::npos) << status();
        std::filesystem::remove(dir() + "/big.bin");
        std::filesystem::remove(dir() + "/Empty");
        end.parser.events.clear();
    }
}

TEST_F(ReceiveTest, DamageIsAskedForAgainFromTheLastByteOnDisk) {
    const std::string big = RandomBytes(4096, 2);
    std::string damaged = DataFrames(big, 0, true);
    // A byte of the second subpacket's data.
    damaged[BinHeader(ZDATA, 0, true).size() + Subpacket(big.substr(0, 1024), CRCG, true).size() + 10] ^= 0x01;
    // After the ZRPOS the old stream still comes, then the restart.
    const std::string rest = big.substr(1024);
    const int result = receive({
        {ZRINIT, Offer(Info("x", big.size()), true)},
        {ZRPOS, damaged, 0},
        {ZRPOS, DataFrames(big, 1024, true), 1024},
        {ZRINIT, End},
        {ZFIN, "OO"},
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(content("x"), big);
}

TEST_F(ReceiveTest, ASenderThatLostTheAskAndWaitsElsewhereIsToldThePlaceAtOnce) {
    const std::string big = RandomBytes(4096, 2);
    std::string damaged = DataFrames(big, 0, true);
    damaged[BinHeader(ZDATA, 0, true).size() + Subpacket(big.substr(0, 1024), CRCG, true).size() + 10] ^= 0x01;
    // After the ZRPOS, a frame of the old stream out of place (passed
    // over), then the sender's restart from its last ZACK with an empty
    // subpacket that waits for an answer: it lost the ZRPOS.
    const std::string elsewhere = BinHeader(ZDATA, 0, true) + Subpacket(big.substr(0, 1024), CRCG, true) +
                                  BinHeader(ZDATA, 0, true) + Subpacket("", CRCW, true);
    const uint64_t start = Sim::ticks();
    const int result = receive({
        {ZRINIT, Offer(Info("x", big.size()), true)},
        {ZRPOS, damaged, 0},
        {ZRPOS, elsewhere, 1024},
        {ZRPOS, DataFrames(big, 1024, true), 1024},
        {ZRINIT, End},
        {ZFIN, "OO"},
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(content("x"), big);
    EXPECT_LT(Sim::ticks() - start, 60u);  // no wait for a silence
}

TEST_F(ReceiveTest, ADataFrameOutOfPlaceIsAnsweredWithThePlace) {
    const std::string big = RandomBytes(3000, 3);
    const int result = receive({
        {ZRINIT, Offer(Info("x", big.size()), false)},
        {ZRPOS, DataFrames(big, 2048, false), 0},  // the sender missed the ZRPOS
        {ZRPOS, DataFrames(big, 0, false), 0},
        {ZRINIT, End},
        {ZFIN, ""},
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(content("x"), big);
}

// A sender's resume (sz -r) continues only a file that this program left
// short (the sender's date on it, no longer than announced), only when the
// user allows it, and only when the sender's first bytes (ZCRC) are the
// file's; otherwise the old file is kept as a backup and the file comes
// whole.
TEST_F(ReceiveTest, AResumeContinuesOnlyAFileLeftShortHereWhenAllowed) {
    const std::string big = RandomBytes(6000, 4);
    const unsigned long mtime = 01234567012;
    struct Case {
        const char* what;
        bool allowed;
        std::string onDisk;
        int64_t seconds;  // the date on the file
        bool asked;       // the program asks for the sender's CRC
        bool resumes;
    } cases[] = {
        {"left short here, allowed", true, big.substr(0, 2500), mtime, true, true},
        {"left short here, not allowed", false, big.substr(0, 2500), mtime, false, false},
        {"another date: not left here", true, big.substr(0, 2500), mtime + 1, false, false},
        {"longer than announced", true, big + "more", mtime, false, false},
        {"its first bytes differ", true, RandomBytes(2500, 5), mtime, true, false},
        {"left empty here", true, "", mtime, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings.zmodemResume = c.allowed ? 1 : 0;
        write("part.bin", c.onDisk);
        const int h = Dos::open("part.bin", Dos::kReadWrite);
        Dos::setFileSeconds(h, c.seconds);
        Dos::close(h);
        const uint32_t from = c.resumes ? static_cast<uint32_t>(c.onDisk.size()) : 0;
        std::vector<Reply> script = {{ZRINIT, Offer(Info("part.bin", big.size(), mtime), true, 3)}};
        if (c.asked) {
            script.push_back({ZCRC, HexHeader(ZCRC, RefCrc32(big.substr(0, c.onDisk.size()))),
                              static_cast<int64_t>(c.onDisk.size())});
        }
        script.push_back({ZRPOS, DataFrames(big, from, true), from});
        script.push_back({ZRINIT, End});
        script.push_back({ZFIN, "OO"});
        Sim::consoleClear();
        EXPECT_EQ(receive(script), 0);
        EXPECT_EQ(content("part.bin"), big);
        EXPECT_EQ(exists("part.bin.~1~"), !c.resumes);
        if (!c.resumes) {
            EXPECT_EQ(content("part.bin.~1~"), c.onDisk);
        }
        EXPECT_EQ(shown("Resuming"), c.resumes && from > 0);
        std::filesystem::remove(dir() + "/part.bin");
        std::filesystem::remove(dir() + "/part.bin.~1~");
        end.parser.events.clear();
    }
    Settings.zmodemResume = 0;
}

TEST_F(ReceiveTest, NamesStayInTheChosenDirectory) {
    std::filesystem::create_directory(dir() + "/IN");
    struct NameCase {
        std::string sent;
        const char* disk;  // nullptr: refused
    };
    const NameCase cases[] = {
        {"../../etc/passwd", "passwd"},
        {"/tmp/abs.txt", "abs.txt"},
        {"dir\\sub\\win.txt", "win.txt"},
        {"C:drive.txt", "drive.txt"},
        {std::string("bell\x07" "and\x1b" "esc"), "bell$and$esc"},
        {"two words.txt", "two words.txt"},
        {"My Firmware-v1.2.3.tar.gz", "My Firmware-v1.2.3.tar.gz"},
        {"c1\x9b" "2J-\xc2\x9b" "1m-caf\xc3\xa9.txt", "c1$2J-$1m-caf\xc3\xa9.txt"},
        {".profile", nullptr},
        {"dir/..", nullptr},
        {"dir/", nullptr},
        {std::string(65, 'n'), nullptr},
    };
    for (const NameCase& c : cases) {
        const std::string data = "data of " + c.sent;
        std::vector<Reply> script = {{ZRINIT, Offer(Info(c.sent, data.size()), true)}};
        if (c.disk != nullptr) {
            script.push_back({ZRPOS, DataFrames(data, 0, true), 0});
            script.push_back({ZRINIT, End});
        } else {
            script.push_back({ZSKIP, End});
        }
        script.push_back({ZFIN, "OO"});
        const int result = receive(script, "IN/");
        if (c.disk != nullptr) {
            EXPECT_EQ(result, 0) << c.sent;
            EXPECT_EQ(content(std::string("IN/") + c.disk), data) << c.sent;
        } else {
            EXPECT_EQ(result, -1) << c.sent;
            EXPECT_TRUE(shown("Refused file name")) << c.sent;
        }
    }
    // Nothing was made outside the directory, and nothing hidden in it.
    int outside = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir())) outside += e.path().filename() != "IN";
    EXPECT_EQ(outside, 0);
    for (const auto& e : std::filesystem::directory_iterator(dir() + "/IN"))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(ReceiveTest, AnAnnouncedSizePast32BitsIsRefused) {
    const int result = receive({
        {ZRINIT, Offer(Info("five.bin", 5368709120ull), true)},
        {ZSKIP, End},
        {ZFIN, "OO"},
    });
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(exists("five.bin"));
    EXPECT_TRUE(shown("File too large for ZMODEM (4 GiB at most)"));
}

TEST_F(ReceiveTest, ARemoteCommandIsRefusedAndNotRun) {
    const std::string marker = dir() + "/RAN";
    const std::string command = "touch " + marker;
    const int result = receive({
        {ZRINIT, BinHeader(ZCOMMAND, 0, true) + Subpacket(command + '\0', CRCW, true)},
        {ZCOMPL, End, 1},
        {ZFIN, "OO"},
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_NE(Sim::consoleWritten().find("Remote command refused"), std::string::npos);
}

TEST_F(ReceiveTest, CansFromTheSenderEndItAndKeepWhatArrived) {
    const std::string big = RandomBytes(5000, 5);
    std::string part = DataFrames(big, 0, true);
    part = part.substr(0, BinHeader(ZDATA, 0, true).size() +
                              2 * Subpacket(big.substr(0, 1024), CRCG, true).size() + 100);
    // The script checks the headers only up to the cancel.
    const int result = receive({
        {ZRINIT, Offer(Info("cut.bin", big.size()), true)},
        {ZRPOS, part + std::string(8, '\x18') + std::string(8, '\b'), 0},
    });
    EXPECT_EQ(result, -1);
    EXPECT_NE(status().find("cancelled by the sender"), std::string::npos) << status();
    EXPECT_EQ(content("cut.bin"), big.substr(0, content("cut.bin").size()));
    EXPECT_GE(content("cut.bin").size(), 1024u);
}

TEST_F(ReceiveTest, ALineThatGoesEndsItAtOnceKeepingWhatArrived) {
    const std::string big = RandomBytes(5000, 6);
    const std::string part = DataFrames(big, 0, true).substr(0, 1500);
    end.script.assign({{ZRINIT, Offer(Info("gone.bin", big.size()), true)}, {ZRPOS, part, 0}});
    Sim::setPeer([this] {
        end();
        if (end.script.empty() && !Sim::lineGone()) Sim::setLineGone("hung up");
    });
    const uint64_t start = Sim::ticks();
    EXPECT_EQ(ZmodemReceive(""), -1);
    Sim::setPeer(nullptr);
    EXPECT_TRUE(shown("Line gone"));
    EXPECT_LT(Sim::ticks() - start, 700u);  // no ten silent waits
    EXPECT_EQ(content("gone.bin"), big.substr(0, content("gone.bin").size()));
    // The sender's date marks it as left short here, for a resume.
    const int h = Dos::open("gone.bin", Dos::kRead);
    EXPECT_EQ(Dos::getFileSeconds(h), 01234567012);
    Dos::close(h);
}

// The sender's "OO" comes only once our ZFIN has gone, after the end of its
// own ZFIN header (lrzsz's has no XON): all of it is taken, so that none of
// it shows on the terminal, and what follows it is left for the terminal,
// also when the "OO" never comes (sz flushes it away at times).  A sender
// that says nothing more (an exec: line's sz that has exited) is waited for
// about twice the turn its ZFIN took, here a tenth of a second, not a second.
TEST_F(ReceiveTest, TheEndOfTheSessionIsTakenAndWhatFollowsIsLeft) {
    const std::string bare = End.substr(0, End.size() - 3);
    struct Case {
        const char* what;
        std::string fin;
        std::string after;  // what the sender's side sends after our ZFIN
        std::string left;   // what the terminal must get
    } cases[] = {
        {"CR LF with parity", bare + "\r\x8a", "OO", ""},
        {"CR LF XON", End, "OO", ""},
        {"the prompt in the same read", bare + "\r\n", "OO\r\n$ ", "\r\n$ "},
        {"no over and out, the shell's words", bare + "\r\x8a", "rc=0\n$ ", "rc=0\n$ "},
        {"one O only", bare + "\r\x8a", "Orc=0", "rc=0"},
        {"nothing more", bare + "\r\x8a", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t start = Sim::ticks();
        EXPECT_EQ(receive({{ZRINIT, c.fin}, {ZFIN, c.after}}), 0);
        if (c.after.empty()) {
            EXPECT_LE(Sim::ticks() - start, 10u);
        }
        std::string left;
        while (ReceiveRing::ready() != 0) left += static_cast<char>(ReceiveRing::take());
        EXPECT_EQ(left, c.left);
        end.parser.events.clear();
    }
}

// The disk fills at once or part-way: the sender is told (ZFERR, then the
// CANs), the file holds what the disk took, and "Disk full" stays on the
// window.
TEST_F(ReceiveTest, AFullDiskIsReportedAndTheSenderTold) {
    const std::string big = RandomBytes(5000, 7);
    for (long room : {0L, 1500L}) {
        SCOPED_TRACE(room);
        Sim::setDiskRoom(room);
        end.script.assign({{ZRINIT, Offer(Info("full.bin", big.size()), true)},
                           {ZRPOS, DataFrames(big, 0, true), 0}});
        Sim::setPeer(std::ref(end));
        EXPECT_EQ(ZmodemReceive(""), -1);
        Sim::setPeer(nullptr);
        Sim::setDiskRoom(-1);
        EXPECT_TRUE(end.cancelSeen);
        EXPECT_NE(status().find("Disk full"), std::string::npos) << status();
        EXPECT_EQ(content("full.bin"), big.substr(0, static_cast<size_t>(room)));
        std::filesystem::remove(dir() + "/full.bin");
        end.parser.events.clear();
        end.cancelSeen = false;
    }
}

// sz -e sends ZSINIT as a hex header, its CR LF XON, then the subpacket
// with every control escaped: it is acknowledged at once, and the file
// escaped so comes whole.
TEST_F(ReceiveTest, AnInitAsSzESendsItIsAcknowledged) {
    const std::string sinit = HexHeader(ZSINIT, 0x40000000u) + std::string("\x18@\x18k\xdd\xcd\x11", 7);
    std::string data;
    for (int i = 0; i < 300; ++i) data += static_cast<char>(i);
    std::string escaped;
    for (unsigned char b : data) {
        if ((b & 0x60) == 0 || b == 0x7F || b == 0xFF) {
            escaped += '\x18';
            escaped += static_cast<char>(b == 0x7F ? 'l' : b == 0xFF ? 'm' : b ^ 0x40);
        } else {
            escaped += static_cast<char>(b);
        }
    }
    const std::string frame = BinHeader(ZDATA, 0, true) + escaped + "\x18" "h" +
                              Escape(Le32(RefCrc32(data + "h")));
    const uint64_t start = Sim::ticks();
    const int result = receive({
        {ZRINIT, sinit},
        {ZACK, Offer(Info("esc.bin", data.size()), true)},
        {ZRPOS, frame + BinHeader(ZEOF, 300, true), 0},
        {ZRINIT, End},
        {ZFIN, "OO"},
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(content("esc.bin"), data);
    EXPECT_LT(Sim::ticks() - start, 30u);
}

// A remote that streams what is never a whole frame: the cancel key is
// still answered at once and n ends the receive with the CANs.  A binary
// stream that goes on is swallowed, never shown, until a key is typed; a
// stream of text (no peer's) ends the swallowing at once; the remote
// shell's words after a stream that stops are left for the terminal.
TEST_F(ReceiveTest, TheCancelKeyIsAnsweredWhateverTheLineStreams) {
    const std::string big = RandomBytes(3000, 8);
    const std::string dataStart = BinHeader(ZDATA, 0, true) + Subpacket(big.substr(0, 1024), CRCG, true);
    const std::string binary = RandomBytes(160, 9) + "\x91";
    enum Ends { kAtTheKey, kAtOnce, kAtTheQuiet };
    struct Case {
        const char* what;
        std::string before;  // sent once, after the first ZRINIT
        std::string stream;  // then a piece every tick
        Ends ends;
        std::string after;   // at the CANs the stream stops and this comes
        std::string left;    // what the terminal must get
    } cases[] = {
        {"XON", "", std::string(160, '\x11'), kAtTheKey, "", ""},
        {"XON with parity inside a subpacket", Offer(Info("s.bin", big.size()), true),
         std::string(160, '\x91'), kAtTheKey, "", ""},
        {"binary after a data frame begins", "", dataStart + binary, kAtTheKey, "", ""},
        {"pads", "", std::string(160, '*'), kAtOnce, "", ""},
        {"text after a data frame begins", Offer(Info("s.bin", big.size()), true),
         std::string(160, 'x'), kAtOnce, "", ""},
        {"the shell's words once the peer has gone", Offer(Info("s.bin", big.size()), true),
         binary, kAtTheQuiet, std::string(10, '\x18') + std::string(10, '\b') + "PEER=1\r\n$ ",
         "PEER=1\r\n$ "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool started = false;
        bool streaming = false;
        Sim::setPeer([&] {
            const std::string out = Sim::lineTake();
            if (!started && out.find("\x18" "B01") != std::string::npos) {
                started = true;
                Sim::lineSend(c.before);
                if (c.before.empty()) streaming = true;
            } else if (started && !streaming && out.find("\x18" "B09") != std::string::npos) {
                Sim::lineSend(dataStart);
                streaming = true;
            } else if (streaming && c.ends == kAtTheQuiet &&
                       out.find(std::string(8, '\x18')) != std::string::npos) {
                streaming = false;
                Sim::lineSend(c.after);
            }
        });
        uint64_t cancelledAt = 0;
        Sim::setTickHook([&] {
            if (streaming) Sim::lineSend(c.stream);
            if (cancelledAt == 0 && status().find("Transfer cancelled") != std::string::npos)
                cancelledAt = Sim::ticks();
        });
        TransferWindow::open();
        Sim::consoleClear();
        const uint64_t pressed = Sim::ticks() + 100;
        Sim::pushKeyAt(pressed, 0x1b);
        Sim::pushKeyAt(pressed, 'n');
        if (c.ends == kAtTheKey) Sim::pushKeyAt(pressed + 200, ' ');
        EXPECT_EQ(ZmodemReceive(""), -1);
        const uint64_t ended = Sim::ticks();
        Sim::setTickHook(nullptr);
        Sim::setPeer(nullptr);
        streaming = false;
        EXPECT_TRUE(shown("Keep trying?"));
        // Told within a look of the key.
        EXPECT_GT(cancelledAt, pressed);
        EXPECT_LE(cancelledAt, pressed + 8);
        EXPECT_NE(status().find("Transfer cancelled"), std::string::npos) << status();
        std::string left;
        while (ReceiveRing::ready() != 0) left += static_cast<char>(ReceiveRing::take());
        if (c.ends == kAtTheKey) {
            EXPECT_GE(ended, pressed + 200);
            EXPECT_LE(ended, pressed + 200 + 8);
        } else {
            EXPECT_LE(ended, pressed + 8 + 20);
        }
        if (c.ends != kAtOnce) {
            EXPECT_EQ(left, c.left);
        }
        std::filesystem::remove(dir() + "/s.bin");
    }
}

TEST_F(ReceiveTest, SilenceAsksAgainEveryTenSecondsThenTheQuestion) {
    // Ten silent waits of ten seconds, then "Keep trying?" and n.
    Sim::pushKeyAt(10 * 640, 'n');
    std::vector<Reply> script(10, Reply{ZRINIT, ""});
    const uint64_t start = Sim::ticks();
    const int result = receive(script);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(end.cancelSeen);
    EXPECT_NE(Sim::consoleWritten().find("Keep trying?"), std::string::npos);
    EXPECT_GE(Sim::ticks() - start, 10u * 625);
}

// The uptime clock wraps after 24 days: waits that cross it still last
// their time (a fuzz run once found the subtraction overflowing there).
TEST_F(ReceiveTest, WaitsAcrossTheClocksWrapLastTheirTime) {
    TickClock::uptime.store(0x7FFFFFFF - 3000);
    const uint64_t start = Sim::ticks();
    Sim::pushKeyAt(start + 10 * 640, 'n');
    std::vector<Reply> script(10, Reply{ZRINIT, ""});
    EXPECT_EQ(receive(script), -1);
    EXPECT_TRUE(end.cancelSeen);
    EXPECT_GE(Sim::ticks() - start, 10u * 625);
    EXPECT_LE(Sim::ticks() - start, 10u * 640 + 100);
}

}  // namespace
