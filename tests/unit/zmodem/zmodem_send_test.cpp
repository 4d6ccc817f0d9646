// The send engine against a simulated receiver that parses every frame the
// program sends and answers as a ZMODEM receiver does.
#include <filesystem>
#include <set>

#include "rz_like.h"
#include "zmodem/zmodem.h"
#include "zmodem_fixture.h"

using namespace zt;

namespace {

class SimReceiver {
public:
    uint8_t flags = 0x23;         // CANFDX | CANOVIO | CANFC32
    uint16_t buffer = 0;          // 0: takes a stream
    std::function<std::string(SimReceiver&, const std::string&)> onOffer;  // default ZRPOS 0
    // Once this many bytes of the file have come, ask again from askFrom.
    size_t askAt = 0;
    size_t askFrom = 0;
    bool silent = false;          // never a ZACK

    Parser parser;
    std::vector<std::string> names;
    std::vector<std::string> infos;
    std::vector<std::string> files;
    std::vector<char> ends;       // every subpacket end of the data
    std::vector<char> formats;    // the format of every ZDATA header
    size_t mostUnacknowledged = 0;
    bool cancelSeen = false;
    bool over = false;

    SimReceiver() {
        parser.onEvent = [this](const Event& e) { take(e); };
    }
    SimReceiver(const SimReceiver&) = delete;
    SimReceiver& operator=(const SimReceiver&) = delete;
    void operator()() { parser.take(Sim::lineTake()); }

private:
    std::string current;
    uint8_t lastType = 0;
    bool skipping = false;
    bool asked = false;
    size_t acked = 0;

    void send(const std::string& s) { Sim::lineSend(s); }

    void take(const Event& e) {
        if (e.kind == 'X') {
            cancelSeen = true;
            return;
        }
        if (e.kind == 'H') {
            ASSERT_TRUE(e.good) << "damaged header " << int(e.type);
            lastType = e.type;
            switch (e.type) {
                case ZRQINIT: send(HexHeader(ZRINIT, F0(flags) | buffer)); break;
                case ZDATA:
                    formats.push_back(e.format);
                    if (silent && e.pos < current.size()) current.resize(e.pos);
                    skipping = e.pos != current.size();
                    if (skipping) ADD_FAILURE() << "ZDATA at " << e.pos << " for " << current.size();
                    break;
                case ZEOF:
                    if (e.pos == current.size()) {
                        files.push_back(current);
                        current.clear();
                        acked = 0;
                        asked = false;
                        send(HexHeader(ZRINIT, F0(flags) | buffer));
                    }
                    break;
                case ZFIN:
                    send(HexHeader(ZFIN, 0));
                    break;
                default: break;
            }
            return;
        }
        if (lastType == ZFILE) {
            const size_t nul = e.data.find('\0');
            names.push_back(e.data.substr(0, nul));
            infos.push_back(e.data.substr(nul + 1, e.data.size() - nul - 2));
            EXPECT_EQ(e.data.back(), '\0');
            send(onOffer ? onOffer(*this, names.back()) : HexHeader(ZRPOS, 0));
            return;
        }
        if (lastType != ZDATA || skipping) return;
        ASSERT_TRUE(e.good) << "damaged subpacket";
        ends.push_back(e.end);
        current += e.data;
        mostUnacknowledged = std::max(mostUnacknowledged, current.size() - acked);
        if (askAt != 0 && !asked && current.size() >= askAt) {
            asked = true;
            current.resize(askFrom);
            skipping = true;  // until the restart's ZDATA
            parser.hunt();
            send(HexHeader(ZRPOS, static_cast<uint32_t>(askFrom)));
            return;
        }
        if ((e.end == CRCQ || e.end == CRCW) && !silent) {
            acked = current.size();
            send(HexHeader(ZACK, static_cast<uint32_t>(current.size())));
        }
    }
};

class SendTest : public ZmodemTest {
protected:
    int send(const char* words) { return send(words, receiver); }
    int send(const char* words, SimReceiver& r) {
        Sim::setPeer(std::ref(r));
        const int result = ZmodemSend(words);
        Sim::setPeer(nullptr);
        return result;
    }
    SimReceiver receiver;

    int send(const char* words, RzLike& r) {
        Sim::setPeer(std::ref(r));
        const int result = ZmodemSend(words);
        Sim::setPeer(nullptr);
        return result;
    }
};

// Damage every `step` bytes of the program's stream, from `first` on.
std::set<size_t> Every(size_t first, size_t step) {
    std::set<size_t> at;
    for (size_t i = first; i < 8u << 20; i += step) at.insert(i);
    return at;
}

// Under damage and losses on the way, and answers lost or damaged on the
// way back, the file arrives whole, in a time that shows no stall and no
// endless exchange of asks and frames, the receiver never gives up, and it
// never waits ten seconds for a header (a receiver that then takes the next
// header for data loses it, and a sender as slow as that meets it again at
// every restart).
TEST_F(SendTest, UnderDamageTheFileArrivesAndTheReceiverNeverWaitsItsTimeout) {
    struct Case {
        const char* what;
        size_t size;
        std::set<size_t> damaged;
        std::set<size_t> dropped;
        std::set<int> lostAsks;
        std::set<int> damagedAsks;
        bool crc32;
        size_t garbageLimit;
        uint64_t mostTicks;  // virtual time it may take
        std::set<int> headerLosses = {};
    };
    const Case cases[] = {
        {"one hit", 300000, {5000}, {}, {}, {}, true, 16384, 200},
        {"hits a window apart", 300000, {5000, 70000, 140000, 210000}, {}, {}, {}, true, 16384, 300},
        {"1 in 10,000", 1 << 20, Every(4000, 9973), {}, {}, {}, true, 16384, 2400},
        {"1 in 10,000, CRC-16", 1 << 20, Every(4000, 9973), {}, {}, {}, false, 16384, 2400},
        {"1 in 10,000, asking again every 4 KiB hunted", 1 << 20, Every(4000, 9973), {}, {}, {}, true, 4096,
         2800},
        {"1 in 1,000", 65536, Every(400, 997), {}, {}, {}, true, 16384, 2000},
        {"1 in 2,000 lost", 300000, {}, Every(3000, 1999), {}, {}, true, 16384, 3000},
        // The type byte of the restart's header (the third, after ZFILE's
        // and the first ZDATA's) lost.
        {"a byte of a restart's header lost", 300000, {5000}, {}, {}, {}, true, 16384, 200, {2}},
        {"the first ask lost", 300000, {5000}, {}, {0}, {}, true, 16384, 300},
        {"asks lost after a hit", 300000, {5000, 70000}, {}, {1, 2, 4}, {}, true, 16384, 400},
        {"an ask and its copies lost", 300000, {5000}, {}, {0, 1, 2, 3}, {}, true, 16384, 1000},
        {"asks damaged on the way back", 300000, {5000, 70000}, {}, {}, {0, 2}, true, 16384, 400},
        // Too little follows the hit for the receiver to ask again by itself.
        {"an ask lost near the end", 20000, {15000}, {}, {0}, {}, true, 16384, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = RandomBytes(c.size, 17);
        write("DATA.BIN", data);
        RzLike far;
        far.flags = c.crc32 ? 0x23 : 0x03;
        far.damaged = c.damaged;
        far.dropped = c.dropped;
        far.headerLosses = c.headerLosses;
        far.lostAsks = c.lostAsks;
        far.damagedAsks = c.damagedAsks;
        far.garbageLimit = c.garbageLimit;
        const uint64_t start = Sim::ticks();
        EXPECT_EQ(send("DATA.BIN", far), 0);
        ASSERT_EQ(far.files.size(), 1u);
        EXPECT_TRUE(far.files[0] == data) << far.files[0].size() << " bytes, not equal";
        EXPECT_TRUE(far.finished);
        EXPECT_FALSE(far.gaveUp);
        EXPECT_GT(far.asks, 0);
        EXPECT_EQ(far.headerTimeouts, 0);
        EXPECT_LE(Sim::ticks() - start, c.mostTicks);
    }
}

// A line of 960 bytes a second: what is on its way takes long to arrive,
// and the ZACKs come late; the stream must not take that for a silence.
// Nothing is sent twice, and the line carries little beyond the file
// (random data: ZDLE, XON and XOFF of either parity escaped, about 2%).
TEST_F(SendTest, OnASlowLineNothingIsSentTwice) {
    const std::string data = RandomBytes(65536, 18);
    write("DATA.BIN", data);
    RzLike far;
    far.rate = 16;  // bytes a tick
    const uint64_t start = Sim::ticks();
    EXPECT_EQ(send("DATA.BIN", far), 0);
    ASSERT_EQ(far.files.size(), 1u);
    EXPECT_TRUE(far.files[0] == data);
    EXPECT_EQ(far.asks, 0);
    EXPECT_LE(far.received, data.size() * 1030 / 1000);
    EXPECT_LE(Sim::ticks() - start, data.size() * 1030 / 1000 / 16 + 30);
}

// A fast line with a round trip of a few ticks: until something is damaged
// the stream is not held to a small window per round trip, so the file goes
// at about the line's rate.  After a restart the window is small again.
TEST_F(SendTest, AFastCleanLineIsNotHeldToAWindowPerRoundTrip) {
    struct Case {
        const char* what;
        std::set<size_t> damaged;
        uint64_t mostTicks;
    };
    // 2 MiB at 64 KiB a tick is 32 ticks on the line; a 32 KiB window per
    // round trip of two ticks would take 64 at the least.
    const Case cases[] = {
        {"clean", {}, 48},
        {"hit once early, the rest at a small window", {3000}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = RandomBytes(2 << 20, 21);
        write("FAST.BIN", data);
        RzLike far;
        far.rate = 65536;
        far.damaged = c.damaged;
        const uint64_t start = Sim::ticks();
        EXPECT_EQ(send("FAST.BIN", far), 0);
        ASSERT_EQ(far.files.size(), 1u);
        EXPECT_TRUE(far.files[0] == data);
        EXPECT_EQ(far.headerTimeouts, 0);
        EXPECT_LE(Sim::ticks() - start, c.mostTicks);
    }
}

TEST_F(SendTest, FilesGoWholeWithTheirNamesAsOnDiskInTheCheckTheReceiverTakes) {
    std::string every;
    for (int i = 0; i < 3000; ++i) every += static_cast<char>(i * 7);
    write("Every.bin", every);
    write("NONE.TXT", "");
    for (bool crc32 : {true, false}) {
        SimReceiver receiver;
        receiver.flags = crc32 ? 0x23 : 0x03;
        EXPECT_EQ(send("EVERY.BIN NONE.TXT", receiver), 0);
        ASSERT_EQ(receiver.files.size(), 2u);
        EXPECT_EQ(receiver.files[0], every);
        EXPECT_EQ(receiver.files[1], "");
        EXPECT_EQ(receiver.names, (std::vector<std::string>{"Every.bin", "NONE.TXT"}));
        EXPECT_EQ(receiver.infos[0].substr(0, 5), "3000 ");
        for (char f : receiver.formats) EXPECT_EQ(f, crc32 ? 'C' : 'A');
        EXPECT_NE(status().find("All files transmitted"), std::string::npos) << status();
    }
}

TEST_F(SendTest, AskedAgainItGoesOnFromThatPlace) {
    const std::string big = RandomBytes(40000, 7);
    write("BIG.BIN", big);
    // Past the last ZACK (at 19456), as a receiver asks.
    receiver.askAt = 20480;
    receiver.askFrom = 20000;
    EXPECT_EQ(send("BIG.BIN"), 0);
    ASSERT_EQ(receiver.files.size(), 1u);
    EXPECT_EQ(receiver.files[0], big);
    // The first stream, the restart's empty frame, and the stream from there.
    EXPECT_EQ(receiver.formats.size(), 3u);
}

TEST_F(SendTest, AReceiverWithABufferGetsNoMoreThanItHolds) {
    const std::string big = RandomBytes(20000, 8);
    write("BIG.BIN", big);
    receiver.buffer = 4096;
    EXPECT_EQ(send("BIG.BIN"), 0);
    ASSERT_EQ(receiver.files.size(), 1u);
    EXPECT_EQ(receiver.files[0], big);
    EXPECT_LE(receiver.mostUnacknowledged, 4096u);
    EXPECT_NE(std::find(receiver.ends.begin(), receiver.ends.end(), CRCW), receiver.ends.end());
}

TEST_F(SendTest, AStreamRunsNoMoreThanAWindowAheadOfTheReceiver) {
    // A receiver that confirms nothing: the sender stops at the window,
    // starts again from what was confirmed after each silence, and asks.
    write("BIG.BIN", RandomBytes(400000, 9));
    receiver.silent = true;
    Sim::pushKeyAt(20000, 'n');
    EXPECT_EQ(send("BIG.BIN"), -1);
    EXPECT_LE(receiver.mostUnacknowledged, 32768u + 1024u);
    EXPECT_GE(receiver.mostUnacknowledged, 32768u);
    EXPECT_GT(receiver.formats.size(), 5u);
    EXPECT_TRUE(receiver.cancelSeen);
}

// Sizes past 32 bits: 2 GiB is announced as it is; 5 GiB cannot be
// reached by a header's position, and is refused before anything goes,
// with the reason.
TEST_F(SendTest, LargeFilesAreAnnouncedRightOrRefusedWithTheReason) {
    write("TWO.BIN", "");
    std::filesystem::resize_file(dir() + "/TWO.BIN", 2147483648ull);
    write("FIVE.BIN", "");
    std::filesystem::resize_file(dir() + "/FIVE.BIN", 5368709120ull);
    receiver.onOffer = [](SimReceiver&, const std::string&) { return HexHeader(ZSKIP, 0); };
    EXPECT_EQ(send("TWO.BIN"), -1);
    ASSERT_EQ(receiver.infos.size(), 1u);
    EXPECT_EQ(receiver.infos[0].substr(0, 11), "2147483648 ");
    SimReceiver second;
    EXPECT_EQ(send("FIVE.BIN", second), -1);
    EXPECT_TRUE(second.names.empty());
    EXPECT_TRUE(shown("File too large for ZMODEM (4 GiB at most)"));
}

TEST_F(SendTest, ASkippedFileIsPassedAndTheRestGo) {
    write("A.TXT", "first");
    write("B.TXT", "second");
    receiver.onOffer = [](SimReceiver&, const std::string& name) {
        return name == "A.TXT" ? HexHeader(ZSKIP, 0) : HexHeader(ZRPOS, 0);
    };
    EXPECT_EQ(send("*.TXT"), -1);
    EXPECT_EQ(receiver.files, (std::vector<std::string>{"second"}));
    EXPECT_TRUE(shown("File skipped by the receiver"));
}

// A receiver that answers the start and then streams XON or binary without
// end, or says nothing more while the data streams: the cancel key is answered at once, and n ends the send with the
// CANs; what comes after is swallowed until a key is typed.
TEST_F(SendTest, TheCancelKeyIsAnsweredWhateverTheLineStreams) {
    write("S.BIN", RandomBytes(5000000, 11));
    struct Case {
        const char* what;
        bool accept;  // the offer answered, so that the data streams
        std::string stream;
    } cases[] = {
        {"XON at the offer", false, std::string(160, '\x11')},
        {"binary at the offer", false, RandomBytes(160, 12) + "\x91"},
        {"binary while the data streams", true, RandomBytes(160, 13) + "\x91"},
        {"silence while the data streams", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& stream = c.stream;
        bool started = false;
        bool streaming = false;
        Sim::setPeer([&] {
            const std::string out = Sim::lineTake();
            if (!started && out.find("\x18" "B00") != std::string::npos) {
                Sim::lineSend(HexHeader(ZRINIT, 0x23000000u));
                started = true;
                streaming = !c.accept;
            } else if (started && !streaming && !out.empty()) {
                Sim::lineSend(HexHeader(ZRPOS, 0));
                streaming = true;
            }
        });
        uint64_t cancelledAt = 0;
        Sim::setTickHook([&] {
            if (streaming) Sim::lineSend(stream);
            if (cancelledAt == 0 && status().find("Transfer cancelled") != std::string::npos)
                cancelledAt = Sim::ticks();
        });
        TransferWindow::open();
        Sim::consoleClear();
        const uint64_t pressed = Sim::ticks() + 100;
        Sim::pushKeyAt(pressed, 0x1b);
        Sim::pushKeyAt(pressed, 'n');
        // The stream goes on after the cancel: a key ends the swallowing.
        if (!stream.empty()) Sim::pushKeyAt(pressed + 200, ' ');
        EXPECT_EQ(ZmodemSend("S.BIN"), -1);
        const uint64_t ended = Sim::ticks();
        Sim::setTickHook(nullptr);
        Sim::setPeer(nullptr);
        EXPECT_TRUE(shown("Keep trying?"));
        // Told within a look of the key; the swallowing ends at the next key.
        EXPECT_GT(cancelledAt, pressed);
        EXPECT_LE(cancelledAt, pressed + 8);
        if (stream.empty()) {
            EXPECT_LE(ended, pressed + 8 + 20);  // a quarter of a second of quiet
        } else {
            EXPECT_GE(ended, pressed + 200);
            EXPECT_LE(ended, pressed + 200 + 8);
        }
        EXPECT_NE(status().find("Transfer cancelled"), std::string::npos) << status();
    }
}

TEST_F(SendTest, TheCancelKeyAsksAndNoSendsTheCans) {
    write("BIG.BIN", RandomBytes(200000, 10));
    Sim::pushKeys("\x1bn");
    EXPECT_EQ(send("BIG.BIN"), -1);
    EXPECT_TRUE(receiver.cancelSeen);
    EXPECT_TRUE(shown("Keep trying?"));
    EXPECT_TRUE(receiver.files.empty());
}

TEST_F(SendTest, CansFromTheReceiverEndIt) {
    write("BIG.BIN", RandomBytes(5000, 11));
    receiver.onOffer = [](SimReceiver&, const std::string&) { return std::string(8, '\x18'); };
    EXPECT_EQ(send("BIG.BIN"), -1);
    EXPECT_TRUE(shown("cancelled by the receiver"));
}

TEST_F(SendTest, NoMatchingFileIsSaid) {
    EXPECT_EQ(send("NOSUCH.*"), -1);
    EXPECT_TRUE(shown("No matching disk files"));
}

}  // namespace
