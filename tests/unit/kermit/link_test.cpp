// The link beyond the classic exchange: block checks 2 and 3, extended-length
// packets, the capabilities of the send-init exchange, sliding windows with
// selective repeat, streaming and attribute packets.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kermit/kermit_commands.h"
#include "kermit_fixture.h"
#include "kermit_peer.h"
#include "machine/comm_port.h"
#include "platform/dos.h"

using kpeer::Packet;
using ktest::KermitTest;
using ktest::StatusText;

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// C-Kermit's and G-Kermit's send-init fields with their defaults.
const char kCKermit[] = "~/ @-#Y3~^>J)0___N\"U1A";
const char kGKermit[] = "~' @-#Y3~*!J*0+++J\"U1A";

class LinkTest : public KermitTest {
protected:
    void SetUp() override {
        KermitTest::SetUp();
        Settings.kermitPacketLength = 9024;
        Settings.kermitWindow = 31;
        Settings.kermitCheck = 3;
        Settings.kermitStreaming = 1;
        Settings.kermitAttributes = 1;
    }
};

TEST_F(LinkTest, BlockChecksAndExtendedLengthOnTheWire) {
    // The peer's CRC is the protocol's: CRC-16/KERMIT of "123456789" is 0x2189.
    ASSERT_EQ(kpeer::Crc16("123456789"), 0x2189);
    ResetKermitTransfer();
    struct Case {
        int check;
        bool longPackets;
        size_t length;
    };
    const Case cases[] = {
        {1, false, 0}, {2, false, 0}, {3, false, 0}, {2, false, 90}, {3, false, 89},
        {3, true, 89},    // still fits a classic LEN
        {3, true, 90},    // one more: the extended form
        {1, true, 500}, {2, true, 4000}, {3, true, 9000},
    };
    for (const Case& c : cases) {
        KermitTransfer.longPackets = c.longPackets;
        std::string data;
        for (size_t i = 0; i < c.length; ++i) data += static_cast<char>('!' + (i * 7) % 90);
        SendPacketWithCheck('D', 17, static_cast<int>(data.size()), Bytes(data), c.check);
        EXPECT_EQ(Sim::lineTake(), kpeer::FrameWith('D', 17, data, c.check, c.longPackets))
            << "check " << c.check << ", " << c.length << " characters";
    }
}

TEST_F(LinkTest, ReadsExtendedPacketsAndRefusesDamagedOnes) {
    ResetKermitTransfer();
    KermitTransfer.longPackets = true;
    KermitTransfer.blockCheck = 3;
    const std::string data(5000, 'k');
    const std::string good = kpeer::FrameWith('D', 9, data, 3, true);
    struct Case {
        const char* what;
        size_t at;  // the character changed, 0 for none
        bool read;
    };
    const Case cases[] = {
        {"good", 0, true},
        {"LENX1 damaged: the header check fails", 4, false},
        {"header check damaged", 6, false},
        {"a data character damaged: CRC fails", 2000, false},
        {"the last check character damaged", good.size() - 2, false},
    };
    for (const Case& c : cases) {
        std::string wire = good;
        if (c.at != 0) wire[c.at] = static_cast<char>(wire[c.at] ^ 1);
        Sim::lineSend(wire);
        int length = -1;
        int seq = -1;
        const uint8_t type = ReadPacket(&length, &seq, KermitTransfer.inData);
        EXPECT_EQ(type != 0, c.read) << c.what;
        if (c.read) {
            EXPECT_EQ(type, 'D');
            EXPECT_EQ(seq, 9);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(KermitTransfer.inData),
                                  static_cast<size_t>(length)),
                      data);
        }
        CommPort::purge(0);
    }
    // A length beyond the buffer is refused before any data is read.
    std::string head = std::string(1, ' ') + "(D" + static_cast<char>(32 + 9100 / 95) +
                       static_cast<char>(32 + 9100 % 95);
    Sim::lineSend(std::string(1, kpeer::kSoh) + head + kpeer::CheckChar(head) + "xyz");
    int length = 0;
    int seq = 0;
    EXPECT_EQ(ReadPacket(&length, &seq, KermitTransfer.inData), 0);
}

// The quiet a windowed receiver waits for: characters that keep coming (the
// rest of a damaged packet) do not count as quiet; the wait ends the given
// time after the last of them.
TEST_F(LinkTest, QuietMeansNoCharacterAtAll) {
    ResetKermitTransfer();
    KermitTransfer.longPackets = true;
    KermitTransfer.windowSize = 30;
    KermitTransfer.sendLimit = 4000;
    // A character every five ticks (80 ms) for sixty ticks, then nothing.
    const uint64_t start = Sim::ticks();
    Sim::setPeer([start] {
        const uint64_t t = Sim::ticks() - start;
        if (t > 0 && t <= 60 && t % 5 == 0) Sim::lineSend("x");
    });
    int length = 0;
    int seq = 0;
    EXPECT_EQ(ReadPacketQuiet(200, &length, &seq, KermitTransfer.inData), 0);
    EXPECT_FALSE(LastReadDamaged());
    const uint64_t waited = (Sim::ticks() - start) * 16;
    EXPECT_GE(waited, 60u * 16 + 200);
    EXPECT_LE(waited, 60u * 16 + 260);
    // A damaged packet is told from none.
    std::string bad = kpeer::FrameWith('D', 5, "abc", 3, true);
    bad[5] ^= 1;
    Sim::setPeer(nullptr);
    Sim::lineSend(bad);
    EXPECT_EQ(ReadPacketQuiet(200, &length, &seq, KermitTransfer.inData), 0);
    EXPECT_TRUE(LastReadDamaged());
}

struct AgreeCase {
    const char* what;
    uint16_t packets, window, check, stream, attrs;  // our settings
    bool reliable;
    const char* peer;      // the sender's S field
    const char* answer;    // what this side answers
    uint8_t agreedCheck;
    uint8_t windowSize;
    uint16_t sendLimit;    // 0: long packets not agreed
    bool streaming;
    bool attributes;
};

class AgreeTest : public LinkTest, public ::testing::WithParamInterface<AgreeCase> {};

TEST_P(AgreeTest, BothSidesTakeWhatBothOffer) {
    const AgreeCase& c = GetParam();
    Settings.kermitPacketLength = c.packets;
    Settings.kermitWindow = c.window;
    Settings.kermitCheck = c.check;
    Settings.kermitStreaming = c.stream;
    Settings.kermitAttributes = c.attrs;
    Sim::setLineReliable(c.reliable);
    ResetKermitTransfer();
    AdoptInitParams(Bytes(c.peer), static_cast<int>(std::strlen(c.peer)));
    const int n = BuildInitParams(KermitTransfer.outData);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(KermitTransfer.outData),
                          static_cast<size_t>(n)),
              c.answer)
        << c.what;
    const KermitTransferRecord& k = KermitTransfer;
    EXPECT_EQ(k.agreedCheck, c.agreedCheck);
    EXPECT_EQ(k.windowSize, c.windowSize);
    EXPECT_EQ(k.longPackets, c.sendLimit != 0);
    if (c.sendLimit != 0) {
        EXPECT_EQ(k.sendLimit, c.sendLimit);
    }
    EXPECT_EQ(k.streaming, c.streaming);
    EXPECT_EQ(k.attributes, c.attributes);
    // The sender, taking this answer, comes to the same link.
    ResetKermitTransfer();
    std::string answer(c.answer);
    AdoptInitParams(Bytes(answer), static_cast<int>(answer.size()));
    EXPECT_EQ(k.agreedCheck, c.agreedCheck);
    EXPECT_EQ(k.windowSize, c.windowSize);
    EXPECT_EQ(k.longPackets, c.sendLimit != 0);
    EXPECT_EQ(k.streaming, c.streaming);
    EXPECT_EQ(k.attributes, c.attributes);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, AgreeTest,
    ::testing::Values(
        // Not streamed, the line may damage data: a thousand bytes asked for.
        AgreeCase{"C-Kermit on a serial line", 9024, 31, 3, 1, 1, false, kCKermit,
                  "~H @-#N3~.>*R0___B", 3, 30, 3999, false, true},
        AgreeCase{"C-Kermit on a pty: streaming", 9024, 31, 3, 1, 1, true, kCKermit,
                  "~H @-#N3~.>~~0___J", 3, 30, 3999, true, true},
        AgreeCase{"streaming chosen on any line", 9024, 31, 3, 2, 1, false, kCKermit,
                  "~H @-#N3~.>~~0___J", 3, 30, 3999, true, true},
        AgreeCase{"G-Kermit: no windows", 9024, 31, 3, 1, 1, true, kGKermit,
                  "~H @-#N3~*!~~0___J", 3, 1, 4000, true, true},
        AgreeCase{"G-Kermit not streamed: no window, 500 asked for", 9024, 31, 3, 0, 1, true,
                  kGKermit, "~H @-#N3~*!%90___B", 3, 1, 4000, false, true},
        AgreeCase{"our shorter packets win", 800, 8, 3, 0, 0, false, kCKermit,
                  "~H @-#N3~&((H0___B", 3, 8, 800, false, false},
        AgreeCase{"a peer's block check 2", 9024, 31, 3, 0, 1, false, "~* @-#Y2~",
                  "~H @-#N2~", 2, 1, 0, false, false},
        AgreeCase{"our block check 1 against its 3", 9024, 31, 1, 0, 1, false, "~* @-#Y3~",
                  "~H @-#N1~", 1, 1, 0, false, false},
        AgreeCase{"a classic peer gets the classic answer", 9024, 31, 3, 1, 1, true,
                  "~* @-#Y1~", "~H @-#N1~", 1, 1, 0, false, false},
        AgreeCase{"everything turned off: classic with C-Kermit", 94, 1, 1, 0, 0, true, kCKermit,
                  "~H @-#N1~", 1, 1, 0, false, false},
        AgreeCase{"two capability bytes, long packets without MAXLX", 9024, 31, 3, 0, 1, false,
                  "~* @-#Y3~G >", "~H @-#N3~&>*R0___B", 3, 30, 500, false, false}));

// A receiver on the far end with the link of a C-Kermit: it answers every
// packet at once (or not, as the script says), keeps data packets by number
// and puts the files together in order.
struct LinkReceiver {
    std::string initData = kCKermit;
    // true: the n-th packet (counted from 0) goes unanswered, as if lost.
    std::function<bool(const Packet&, int n)> lose;
    // Data packets are not answered (a streaming receiver).
    bool quietData = false;
    std::string refuseAttributes;  // answer to "A" when not empty

    // Bytes per tick the line carries from the program; 0 for no limit.
    size_t pace = 0;

    std::vector<Packet> packets;
    std::vector<uint64_t> arrivals;  // the tick each packet was complete
    std::map<std::string, std::string> files;
    std::vector<std::string> attributes;
    std::vector<std::string> endOfFile;  // data fields of the Z packets

    void attach() {
        Sim::setPeer([this] {
            queued += Sim::lineTake();
            size_t n = queued.size();
            size_t back = answers.size();
            if (pace > 0) {
                const uint64_t now = Sim::ticks();
                n = std::min(n, static_cast<size_t>(pace * (now - lastTick)));
                back = std::min(back, static_cast<size_t>(pace * (now - lastTick)));
                lastTick = now;
            }
            const std::string bytes = queued.substr(0, n);
            queued.erase(0, n);
            Sim::lineSend(answers.substr(0, back));
            answers.erase(0, back);
            for (const Packet& p : splitter.feed(bytes)) handle(p);
            if (pace == 0) {
                Sim::lineSend(answers);
                answers.clear();
            }
        });
        lastTick = Sim::ticks();
    }

    // The answers go back at the same pace.
    void reply(const std::string& wire) { answers += wire; }

    void handle(const Packet& p) {
        const int n = static_cast<int>(packets.size());
        packets.push_back(p);
        arrivals.push_back(Sim::ticks());
        if (p.type == '?' || (lose && lose(p, n))) return;
        std::string answer;
        if (p.type == 'S') {
            prefixes = kpeer::Agreed(p.data, initData);
            reply(kpeer::FrameWith('Y', p.seq, initData, 1, false));
            splitter.check = 3;
            return;
        }
        if (p.type == 'F') {
            current = p.data;
            files[current] = "";
            held.clear();
        } else if (p.type == 'A') {
            attributes.push_back(p.data);
            answer = refuseAttributes;
        } else if (p.type == 'D') {
            Take(p);
            if (quietData) return;
        } else if (p.type == 'Z') {
            endOfFile.push_back(p.data);
        }
        if (p.type == 'F' || p.type == 'A') expected = Next(p.seq);
        reply(kpeer::FrameWith('Y', p.seq, answer, 3, true));
    }

    // Data in the order of the numbers (which wrap at 64): early packets
    // are held until the ones before them come, repeats are passed over.
    void Take(const Packet& p) {
        const int ahead = (p.seq - expected + 64) % 64;
        if (ahead >= 32) return;
        held[p.seq] = p.data;
        while (held.count(expected) != 0) {
            files[current] += kpeer::Decode(held[expected], prefixes);
            held.erase(expected);
            expected = Next(expected);
        }
    }

    static int Next(int n) { return (n + 1) % 64; }

    kpeer::LinkSplitter splitter;
    kpeer::Prefixes prefixes;
    std::string current;
    std::map<int, std::string> held;
    int expected = 0;
    std::string queued;
    std::string answers;
    uint64_t lastTick = 0;
};

class LinkSendTest : public LinkTest {
protected:
    void Send(const std::string& list) {
        receiver.attach();
        Sim::pushKeys(list + "\r");
        SendFiles();
    }

    // How many times each data packet went out, by its data (numbers wrap).
    std::map<std::string, int> DataSends() const {
        std::map<std::string, int> sends;
        for (const Packet& p : receiver.packets) {
            if (p.type == 'D') ++sends[p.data];
        }
        return sends;
    }

    LinkReceiver receiver;
    const std::string big = ktest::RandomBytes(150000, 9);
};

TEST_F(LinkSendTest, OfferNamesEveryCapability) {
    ktest::WriteHostFile("empty.dat", "");
    Send("empty.dat");
    ASSERT_FALSE(receiver.packets.empty());
    // 9024-byte packets, 31 slots, block check 3, attributes; no streaming on
    // a serial line.
    EXPECT_EQ(receiver.packets[0].data, "~H @-#N3~.?~~0___B");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
}

TEST_F(LinkSendTest, WindowSendsAgainOnlyThePacketLost) {
    ktest::WriteHostFile("big.bin", big);
    // The first sending of the third data packet is lost on the way.
    std::string lost;
    receiver.lose = [&lost](const Packet& p, int) {
        static int data = 0;
        if (p.type == 'D' && ++data == 3 && lost.empty()) {
            lost = p.data;
            return true;
        }
        return false;
    };
    Send("big.bin");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_TRUE(receiver.files["BIG.BIN"] == big);
    ASSERT_FALSE(lost.empty());
    for (const auto& [data, sends] : DataSends()) EXPECT_EQ(sends, data == lost ? 2 : 1);
    // The packets after the lost one went on while it waited: its second
    // sending comes after a window's worth of them, not straight after it.
    std::vector<size_t> at;
    for (size_t i = 0; i < receiver.packets.size(); ++i) {
        if (receiver.packets[i].type == 'D' && receiver.packets[i].data == lost) at.push_back(i);
    }
    ASSERT_EQ(at.size(), 2u);
    EXPECT_GT(at[1] - at[0], 20u);
}

// A far end that offers windows and long packets but cannot take them
// (every packet with a bare control character, or longer than a classic
// one, is lost on its way): the file starts again in a plainer form and
// arrives whole.
TEST_F(LinkSendTest, AFarEndThatTakesNoDataGetsPlainerPackets) {
    struct Case {
        const char* what;
        bool bareLost;
        bool longLost;
        bool classicLength;  // the packets came down to the classic length
        const char* init = kCKermit;
    };
    const Case cases[] = {{"bare controls lost", true, false, false},
                          {"long packets lost", false, true, true},
                          {"both lost", true, true, true},
                          // Long packets without a window (U-Boot's answer, with
                          // the block check this receiver uses): stop and wait.
                          {"long packets lost, no window", false, true, true, "~! @-#N3N\" ~~#"}};
    for (const Case& c : cases) {
        receiver = LinkReceiver{};
        receiver.initData = c.init;
        ktest::WriteHostFile("big.bin", big);
        receiver.lose = [&c](const Packet& p, int) {
            if (p.type != 'D') return false;
            const bool bare = std::any_of(p.data.begin(), p.data.end(), [](char ch) {
                const int b7 = static_cast<unsigned char>(ch) & 0x7F;
                return b7 < 32 || b7 == 127;
            });
            return (c.bareLost && bare) || (c.longLost && p.data.size() > 90);
        };
        Send("big.bin");
        EXPECT_EQ(StatusText(), "All Files Sent OK") << c.what;
        EXPECT_TRUE(receiver.files["BIG.BIN"] == big) << c.what;
        EXPECT_FALSE(KermitTransfer.bareControls) << c.what;
        EXPECT_EQ(KermitTransfer.packetLength <= 94, c.classicLength) << c.what;
    }
}

TEST_F(LinkSendTest, StreamingNeverWaitsForDataAcknowledgements) {
    Sim::setLineReliable(true);
    ktest::WriteHostFile("big.bin", big);
    receiver.quietData = true;
    Send("big.bin");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_TRUE(receiver.files["BIG.BIN"] == big);
    for (const auto& [data, sends] : DataSends()) EXPECT_EQ(sends, 1);
    EXPECT_EQ(KermitTransfer.streaming, true);
}

TEST_F(LinkSendTest, AttributesCarrySizeAndDate) {
    ktest::WriteHostFile("dated.txt", "twelve bytes");
    const int handle = Dos::open("DATED.TXT", Dos::kReadWrite);
    ASSERT_GT(handle, 0);
    // 5 March 2024, 14:30:20.
    const uint16_t date = static_cast<uint16_t>(((2024 - 1980) << 9) | (3 << 5) | 5);
    const uint16_t time = static_cast<uint16_t>((14 << 11) | (30 << 5) | 10);
    ASSERT_EQ(Dos::setFileTime(handle, time, date), 0);
    Dos::close(handle);
    Send("dated.txt");
    ASSERT_EQ(receiver.attributes.size(), 1u);
    EXPECT_EQ(receiver.attributes[0], "\"\"B81\"12!!1#1" + std::string("20240305 14:30:20"));
    EXPECT_EQ(receiver.files["DATED.TXT"], "twelve bytes");
}

TEST_F(LinkSendTest, RefusedFileEndsAtOnceAndTheBatchGoesOn) {
    ktest::WriteHostFile("first.bin", big);
    ktest::WriteHostFile("second.txt", "the second");
    receiver.refuseAttributes = "N1";
    Send("first.bin second.txt");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    // No data for either: each ends with the discard flag right after its
    // attributes, and the end of batch follows.
    std::string types;
    for (const Packet& p : receiver.packets) types += p.type;
    EXPECT_EQ(types, "SFAZFAZB");
    EXPECT_EQ(receiver.endOfFile, (std::vector<std::string>{"D", "D"}));
}

// A line that damages one byte in n: each sending of a packet is lost with
// the chance that one of its bytes is hit, and the receiver asks for it
// again by number (as a receiver finding the gap does).
struct NoiseCase {
    const char* what;
    int window;
    int oneIn;               // 0: a clean line
    size_t settledLow, settledHigh;  // data characters of the later packets
};

class NoiseSendTest : public LinkSendTest, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(NoiseSendTest, PacketLengthFollowsTheDamage) {
    const NoiseCase& c = GetParam();
    Settings.kermitWindow = c.window;
    ktest::WriteHostFile("big.bin", big);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    receiver.lose = [&](const Packet& p, int) {
        if (p.type != 'D' || c.oneIn == 0) return false;
        const double whole = std::pow(1.0 - 1.0 / c.oneIn, static_cast<double>(p.data.size() + 10));
        if (draw(random) < whole) return false;
        receiver.reply(kpeer::FrameWith('N', p.seq, "", 3, true));
        return true;
    };
    Send("big.bin");
    EXPECT_EQ(StatusText(), "All Files Sent OK") << c.what;
    EXPECT_TRUE(receiver.files["BIG.BIN"] == big) << c.what;
    std::vector<size_t> lengths;
    for (const Packet& p : receiver.packets) {
        if (p.type == 'D') lengths.push_back(p.data.size());
    }
    ASSERT_GT(lengths.size(), 40u) << c.what;
    // The first window goes out short, before anything is known of the line.
    EXPECT_LE(lengths[0], 500u) << c.what;
    // No packet needs many sendings: the length keeps the damage in bounds.
    for (const auto& [data, sends] : DataSends()) EXPECT_LE(sends, 6) << c.what;
    // Where the length settles: the median of the second half.
    std::vector<size_t> later(lengths.begin() + static_cast<long>(lengths.size() / 2),
                              lengths.end() - 1);
    std::sort(later.begin(), later.end());
    const size_t median = later[later.size() / 2];
    EXPECT_GE(median, c.settledLow) << c.what;
    EXPECT_LE(median, c.settledHigh) << c.what;
}


// On a fast line a lost answer costs about the two seconds of slack, not
// the thirty of a line whose speed is not known: the answers showed the
// line fast.
TEST_F(LinkSendTest, OnAFastLineALostAnswerCostsTwoSeconds) {
    ktest::WriteHostFile("big.bin", big);
    bool lost = false;
    receiver.lose = [&lost](const Packet& p, int) {
        if (p.type != 'Z' || lost) return false;
        lost = true;
        return true;
    };
    Send("big.bin");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_TRUE(receiver.files["BIG.BIN"] == big);
    std::vector<uint64_t> at;
    for (size_t i = 0; i < receiver.packets.size(); ++i) {
        if (receiver.packets[i].type == 'Z') at.push_back(receiver.arrivals[i]);
    }
    ASSERT_EQ(at.size(), 2u);
    // 2000 ms and twice a 4009-character packet at the speed measured: each
    // answer came within the 16 ms of one tick, and the first, short packets
    // (500 characters) show some 32,000 bytes/s at least: 2250 ms, 140 ticks.
    EXPECT_GE(at[1] - at[0], 126u);
    EXPECT_LE(at[1] - at[0], 141u);
}

// The oldest packet of a full window lost, and lost again when sent again:
// once the line has been quiet for a little while it goes a third time,
// without the whole wait for an answer (two seconds and more).
TEST_F(LinkSendTest, ALostRepeatOfTheOldestGoesAgainSoon) {
    ktest::WriteHostFile("big.bin", big);
    std::string first;
    int lost = 0;
    receiver.lose = [&](const Packet& p, int) {
        if (p.type != 'D') return false;
        if (first.empty()) first = p.data;
        return p.data == first && ++lost <= 2;
    };
    Send("big.bin");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_TRUE(receiver.files["BIG.BIN"] == big);
    std::vector<uint64_t> at;
    for (size_t i = 0; i < receiver.packets.size(); ++i) {
        if (receiver.packets[i].type == 'D' && receiver.packets[i].data == first) {
            at.push_back(receiver.arrivals[i]);
        }
    }
    ASSERT_EQ(at.size(), 3u);
    // 300 ms of quiet and twice the time the line took for the packet sent
    // again: some 20 to 24 ticks.
    EXPECT_GE((at[2] - at[1]) * 16, 300u);
    EXPECT_LE((at[2] - at[1]) * 16, 400u);
}

// With a window, a damaged end of file is answered by C-Kermit with a NAK of
// the packet after it: that is no acknowledgement, and the end of file goes
// again (taken as one, the end of batch would follow, which the receiver,
// still in the file, passes over for ever).
TEST_F(LinkSendTest, WindowedEndOfFileGoesAgainAtANakOfTheNext) {
    ktest::WriteHostFile("small.bin", big.substr(0, 20000));
    bool damaged = false;
    receiver.lose = [&](const Packet& p, int) {
        if (p.type != 'Z' || damaged) return false;
        damaged = true;
        receiver.reply(kpeer::FrameWith('N', (p.seq + 1) % 64, "", 3, true));
        return true;
    };
    Send("small.bin");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_TRUE(receiver.files["SMALL.BIN"] == big.substr(0, 20000));
    std::string types;
    for (const Packet& p : receiver.packets) {
        if (p.type != 'D') types += p.type;
    }
    EXPECT_EQ(types, "SFAZZB");
}

// A receiver that goes silent on a fast line: the tries run out after the
// peer's twenty tries of about two seconds each, not twenty of thirty.
TEST_F(LinkSendTest, ASilentReceiverIsGivenUpInTwentyShortTries) {
    ktest::WriteHostFile("big.bin", big);
    uint64_t silentFrom = 0;
    receiver.lose = [&silentFrom](const Packet& p, int) {
        if (p.type != 'D') return false;
        if (silentFrom == 0) silentFrom = Sim::ticks();
        return true;
    };
    uint64_t askedAt = 0;
    Sim::setTickHook([&askedAt] {
        if (askedAt == 0 && Sim::screenRow(1).find("Keep trying?") != std::string::npos) {
            askedAt = Sim::ticks();
            Sim::pushKey('n');
        }
    });
    Send("big.bin");
    Sim::setTickHook(nullptr);
    ASSERT_GT(askedAt, 0u);
    EXPECT_EQ(TransferWindow::triesLimit, 20);
    // The speed known from the exchanges before the data is only a lower
    // bound (a few characters within a tick of 16 ms): each wait is two
    // seconds and twice a 4009-character packet at it, here under five.
    const uint64_t ms = (askedAt - silentFrom) * 16;
    EXPECT_GE(ms, 20u * 2000u);
    EXPECT_LE(ms, 20u * 5000u);
}

// A line slower than the port's rate (a modem behind a fast port): a wait
// from the port's 115200 bit/s (2.7 s) would be too short for a 4000-byte
// packet at 1000 bytes/s; the exchanges before the data show the line's
// speed, and no packet goes twice.
TEST_F(LinkSendTest, TheWaitLearnsTheSpeedOfASlowLine) {
    Settings.baud = 115200;
    receiver.pace = 16;  // 1000 bytes per second
    ktest::WriteHostFile("big.bin", big.substr(0, 60000));
    Send("big.bin");
    EXPECT_EQ(StatusText(), "All Files Sent OK");
    EXPECT_TRUE(receiver.files["BIG.BIN"] == big.substr(0, 60000));
    int again = 0;
    for (const auto& [seq, sends] : DataSends()) again += sends - 1;
    EXPECT_EQ(again, 0);
    EXPECT_GE(KermitTransfer.lineRate, 900u);
    EXPECT_LE(KermitTransfer.lineRate, 1000u);
}
// The window's count of bytes (and so its share, rate and time left)
// follows what the receiver has, not what has been built and sent: on a
// line of 12,000 bytes/s a full window of long packets is ten seconds of
// data on their way.
TEST_F(LinkSendTest, TheWindowCountsOnlyWhatTheReceiverHas) {
    struct Case {
        const char* what;
        int window;
    };
    const Case cases[] = {{"a window of long packets", 31}, {"stop and wait", 1}};
    for (const Case& c : cases) {
        receiver = LinkReceiver{};
        receiver.pace = 200;
        Settings.kermitWindow = static_cast<uint16_t>(c.window);
        ktest::WriteHostFile("big.bin", big);
        const auto total = static_cast<int64_t>(big.size());
        int64_t mostAhead = INT64_MIN;
        int64_t mostShown = 0;
        Sim::setTickHook([&] {
            const int64_t left = TransferWindow::lastBytesLeft;
            if (left <= 0 || left > total) return;
            const auto had = static_cast<int64_t>(receiver.files["BIG.BIN"].size());
            mostAhead = std::max(mostAhead, total - left - had);
            mostShown = std::max(mostShown, total - left);
        });
        Send("big.bin");
        Sim::setTickHook(nullptr);
        EXPECT_EQ(StatusText(), "All Files Sent OK") << c.what;
        EXPECT_TRUE(receiver.files["BIG.BIN"] == big) << c.what;
        EXPECT_LE(mostAhead, 0) << c.what;
        // The count moved all through the file.
        EXPECT_GT(mostShown, total * 9 / 10) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NoiseSendTest,
    ::testing::Values(
        // Back to the peer's 3,999 within a few dozen packets.
        NoiseCase{"clean line, window", 31, 0, 3900, 4000},
        NoiseCase{"clean line, stop and wait", 1, 0, 3900, 4000},
        NoiseCase{"one in 10,000, window", 31, 10000, 700, 4000},
        NoiseCase{"one in 10,000, stop and wait", 1, 10000, 700, 4000},
        NoiseCase{"one in 1,000, window", 31, 1000, 80, 600},
        NoiseCase{"one in 1,000, stop and wait", 1, 1000, 80, 600}));

}  // namespace

namespace {

// A sender on the far end with C-Kermit's link: after each answer of the
// program it sends the next group of packets of its plan at once.
struct LinkSender {
    std::string initData = kCKermit;
    std::vector<Packet> answers;
    std::vector<uint64_t> answerTicks;  // the tick each answer was complete
    std::string initAnswer;  // the program's answer to S
    // Called with each answer; returns the packets to send now.
    std::function<std::vector<Packet>(const Packet&)> next;
    // A packet to send for which this is true goes out with a byte damaged.
    std::function<bool(const Packet&)> damage;
    std::vector<uint64_t> sentTicks;    // when each packet of the plan went
    kpeer::LinkSplitter splitter;
    // Bytes per tick the line carries to the program; 0 for no limit.
    size_t pace = 0;
    std::string queued;
    uint64_t lastTick = 0;

    void put(const std::string& wire) {
        if (pace == 0) {
            Sim::lineSend(wire);
        } else {
            queued += wire;
        }
    }

    void attach() {
        lastTick = Sim::ticks();
        Sim::setPeer([this] {
            if (pace > 0 && Sim::ticks() > lastTick) {
                const size_t n = std::min(queued.size(), pace * (Sim::ticks() - lastTick));
                Sim::lineSend(queued.substr(0, n));
                queued.erase(0, n);
                lastTick = Sim::ticks();
            }
            for (const Packet& p : splitter.feed(Sim::lineTake())) {
                answers.push_back(p);
                answerTicks.push_back(Sim::ticks());
                if (initAnswer.empty()) {
                    // The send-init went out before the command emptied the
                    // line: it goes again at the program's NAK.
                    if (p.type != 'Y') {
                        put(kpeer::FrameWith('S', 0, initData, 1, false));
                        continue;
                    }
                    initAnswer = p.data;
                    splitter.check = 3;
                }
                for (const Packet& out : next(p)) {
                    std::string frame = kpeer::FrameWith(out.type, out.seq, out.data, 3, true);
                    if (damage && damage(out)) frame[frame.size() / 2] ^= 0x04;
                    put(frame);
                    sentTicks.push_back(Sim::ticks());
                }
            }
        });
        put(kpeer::FrameWith('S', 0, initData, 1, false));
    }
};

class LinkReceiveTest : public LinkTest {
protected:
    void Receive() {
        sender.attach();
        Sim::pushKeys("*\r");
        ReceiveFiles();
    }

    // The answers after the send-init exchange.
    std::string Answers() const {
        std::string s;
        bool begun = false;
        for (const Packet& p : sender.answers) {
            begun = begun || (p.type == 'Y' && p.seq == 0);
            if (!begun) continue;
            if (!s.empty()) s += ' ';
            s += p.type + std::to_string(p.seq);
        }
        return s;
    }

    // The data fields of content, encoded as the program's answer asks.
    std::vector<std::string> Fields(const std::string& content) const {
        return kpeer::EncodeFields(content, kpeer::FromInit(sender.initAnswer), 3000);
    }

    LinkSender sender;
    const std::string content = ktest::RandomBytes(12000, 4);
    const std::string attributes = std::string("1%12000#1") + "20240305 14:30:20";
};

TEST_F(LinkReceiveTest, GapIsAskedForByItsNumberAndFilledInOrder) {
    int skipped = -1;
    int32_t remainingAtData = -1;
    sender.next = [&](const Packet& a) -> std::vector<Packet> {
        std::vector<Packet> out;
        if (a.type == 'Y' && a.seq == 0) out.push_back({'F', 1, "x.bin"});
        if (a.type == 'Y' && a.seq == 1) out.push_back({'A', 2, attributes});
        if (a.type == 'Y' && a.seq == 2) {
            remainingAtData = KermitTransfer.remaining;
            const std::vector<std::string> fields = Fields(content);
            EXPECT_GE(fields.size(), 3u);
            // All data at once, but the second packet is lost on the way.
            for (size_t i = 0; i < fields.size(); ++i) {
                const int seq = static_cast<int>(3 + i);
                if (i == 1) {
                    skipped = seq;
                    continue;
                }
                out.push_back({'D', seq, fields[i]});
            }
            out.push_back({'Z', static_cast<int>(3 + fields.size()), ""});
        }
        if (a.type == 'N' && a.seq == skipped) out.push_back({'D', skipped, Fields(content)[1]});
        if (a.type == 'Y' && a.seq == static_cast<int>(3 + Fields(content).size())) {
            out.push_back({'B', a.seq + 1, ""});
        }
        return out;
    };
    Receive();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    std::string got;
    ASSERT_TRUE(ktest::ReadHostFile("X.BIN", &got));
    EXPECT_TRUE(got == content);
    // The size from the attributes gives the time estimate from the start.
    EXPECT_EQ(remainingAtData, 12000);
    // One negative acknowledgement, of the lost packet only; the packets
    // after it were answered when they came.
    int naks = 0;
    for (const Packet& p : sender.answers) {
        if (p.type == 'N' && p.seq != 0) {
            ++naks;
            EXPECT_EQ(p.seq, skipped);
        }
    }
    EXPECT_EQ(naks, 1) << Answers();
    EXPECT_NE(Answers().find("Y" + std::to_string(skipped + 1) + " N" + std::to_string(skipped)),
              std::string::npos)
        << Answers();
    // The date of the attributes is on the file.
    const int handle = Dos::open("X.BIN", Dos::kRead);
    ASSERT_GT(handle, 0);
    uint16_t time = 0;
    uint16_t date = 0;
    ASSERT_EQ(Dos::getFileTime(handle, &time, &date), 0);
    Dos::close(handle);
    EXPECT_EQ(date, ((2024 - 1980) << 9) | (3 << 5) | 5);
    EXPECT_EQ(time, (14 << 11) | (30 << 5) | 10);
}

TEST_F(LinkReceiveTest, StreamedDataIsNotAcknowledged) {
    Sim::setLineReliable(true);
    size_t dataPackets = 0;
    sender.next = [&](const Packet& a) -> std::vector<Packet> {
        std::vector<Packet> out;
        if (a.type == 'Y' && a.seq == 0) out.push_back({'F', 1, "s.bin"});
        if (a.type == 'Y' && a.seq == 1) {
            const std::vector<std::string> fields = Fields(content);
            dataPackets = fields.size();
            for (size_t i = 0; i < fields.size(); ++i) {
                out.push_back({'D', static_cast<int>(2 + i), fields[i]});
            }
            out.push_back({'Z', static_cast<int>(2 + fields.size()), ""});
        }
        if (a.type == 'Y' && dataPackets > 0 && a.seq == static_cast<int>(2 + dataPackets)) {
            out.push_back({'B', a.seq + 1, ""});
        }
        return out;
    };
    sender.initData = std::string(kCKermit).replace(9, 1, "&");  // no attributes
    Receive();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    EXPECT_TRUE(KermitTransfer.streaming);
    std::string got;
    ASSERT_TRUE(ktest::ReadHostFile("S.BIN", &got));
    EXPECT_TRUE(got == content);
    // The send-init, the header, the end of file and the end of batch.
    EXPECT_EQ(Answers(), "Y0 Y1 Y" + std::to_string(2 + dataPackets) + " Y" +
                             std::to_string(3 + dataPackets));
}


// A streaming sender takes any NAK for the end (G-Kermit): silence is only
// waited on, and damage ends the transfer with an error packet.
TEST_F(LinkReceiveTest, AStreamingSenderIsNeverSentANak) {
    struct Case {
        const char* what;
        bool damaged;  // the second data packet is damaged; else the end of file never comes
    };
    for (const Case& c : {Case{"silence", false}, Case{"damage", true}}) {
        Sim::reset();
        Sim::setTickLimit(3000000);
        StartProgram();
        Settings.transferMode = 5;
        Settings.kermitAutoDownload = 0;
        Sim::setLineReliable(true);
        sender = LinkSender{};
        sender.next = [&](const Packet& a) -> std::vector<Packet> {
            std::vector<Packet> out;
            if (a.type == 'Y' && a.seq == 0) out.push_back({'F', 1, "s.bin"});
            if (a.type == 'Y' && a.seq == 1) {
                const std::vector<std::string> fields = Fields(content);
                for (size_t i = 0; i < fields.size(); ++i) out.push_back({'D', static_cast<int>(2 + i), fields[i]});
                if (c.damaged) out.push_back({'Z', static_cast<int>(2 + fields.size()), ""});
            }
            return out;
        };
        sender.damage = [&](const Packet& p) { return c.damaged && p.type == 'D' && p.seq == 3; };
        sender.initData = std::string(kCKermit).replace(9, 1, "&");  // no attributes
        ktest::AnswerWhenAsked("Keep trying?", "n");
        Receive();
        Sim::setTickHook(nullptr);
        ASSERT_TRUE(KermitTransfer.streaming) << c.what;
        // From the answer to the send-init on (before it a NAK asks for it).
        std::string types;
        for (const Packet& p : sender.answers) {
            if (!types.empty() || p.type == 'Y') types += p.type;
        }
        EXPECT_EQ(types.find('N'), std::string::npos) << c.what << ": " << types;
        if (c.damaged) {
            EXPECT_EQ(types.back(), 'E') << c.what << ": " << types;
            EXPECT_EQ(StatusText(), "Damaged packet while streaming, File Not Transferred");
        }
    }
}

// Long packets of a window over a slow line: while one comes in, the last
// acknowledgement goes out again every second, so that the sender, which
// hears nothing for the three seconds a packet takes, does not time out
// and send again.  The line's speed is measured from the packets.
TEST_F(LinkReceiveTest, SlowLongPacketsKeepTheSenderHearingFromUs) {
    for (const int window : {1, 30}) {
        Sim::reset();
        SetUp();
        sender = LinkSender{};
        if (window == 1) sender.initData = std::string(kCKermit).replace(9, 1, "*");  // no windows
        sender.pace = 16;  // 1000 bytes per second
        size_t firstData = 0;
        size_t dataPackets = 0;
        sender.next = [&](const Packet& a) -> std::vector<Packet> {
            std::vector<Packet> out;
            if (a.type == 'Y' && a.seq == 0) out.push_back({'F', 1, "w.bin"});
            if (a.type == 'Y' && a.seq == 1) out.push_back({'A', 2, attributes});
            const std::vector<std::string> fields = Fields(content);
            const int z = static_cast<int>(3 + fields.size());
            auto packet = [&](int seq) -> Packet {
                return seq == z ? Packet{'Z', z, ""} : Packet{'D', seq, fields[seq - 3]};
            };
            if (a.type == 'Y' && a.seq == 2 && dataPackets == 0) {
                dataPackets = fields.size();
                firstData = sender.answers.size();
                // With a window everything at once; else one at a time.
                for (int seq = 3; seq <= (window > 1 ? z : 3); ++seq) out.push_back(packet(seq));
            } else if (window == 1 && a.type == 'Y' && a.seq >= 3 && a.seq < z) {
                out.push_back(packet(a.seq + 1));
            }
            if (a.type == 'Y' && dataPackets > 0 && a.seq == static_cast<int>(3 + dataPackets)) {
                out.push_back({'B', a.seq + 1, ""});
            }
            return out;
        };
        Receive();
        EXPECT_EQ(StatusText(), "All Files Recieived") << window;
        std::string got;
        ASSERT_TRUE(ktest::ReadHostFile("W.BIN", &got));
        EXPECT_TRUE(got == content);
        ASSERT_GE(dataPackets, 4u);
        // From the first data packet's answer to the end of file's: the
        // answers, and how many repeated the one before.
        size_t from = firstData;
        while (from < sender.answers.size() && sender.answers[from].seq != 3) ++from;
        size_t to = from;
        while (to < sender.answers.size() && sender.answers[to].seq != int(3 + dataPackets)) ++to;
        ASSERT_LT(to, sender.answers.size());
        int repeated = 0;
        uint64_t longestGap = 0;
        for (size_t i = from + 1; i <= to; ++i) {
            EXPECT_EQ(sender.answers[i].type, 'Y');
            if (sender.answers[i].seq == sender.answers[i - 1].seq) ++repeated;
            longestGap = std::max(longestGap, sender.answerTicks[i] - sender.answerTicks[i - 1]);
        }
        if (window == 30) {
            // A second (63 ticks), and at most the 64 characters (4 ticks)
            // until the next look at the clock, and the tick it came in.
            EXPECT_LE(longestGap, 68u);
            EXPECT_GE(repeated, static_cast<int>(dataPackets - 1));
            EXPECT_GE(KermitTransfer.lineRate, 950u);
            EXPECT_LE(KermitTransfer.lineRate, 1050u);
        } else {
            // A sender that waits for each answer takes a repeated one as a
            // reason to send again: nothing is repeated.
            EXPECT_EQ(repeated, 0);
            EXPECT_GT(longestGap, 150u);
        }
    }
}


// A sender that goes silent after the file header: the program asks again
// after a wait from the speed the exchanges showed (a few seconds), not
// after 30 s, and gives up after the tries.
TEST_F(LinkReceiveTest, ASilentSenderIsGivenUpInShortTries) {
    sender.next = [](const Packet& a) -> std::vector<Packet> {
        if (a.type == 'Y' && a.seq == 0) return {{'F', 1, "q.bin"}};
        return {};
    };
    uint64_t askedAt = 0;
    Sim::setTickHook([&askedAt] {
        if (askedAt == 0 && Sim::screenRow(1).find("Keep trying?") != std::string::npos) {
            askedAt = Sim::ticks();
            Sim::pushKey('n');
        }
    });
    Receive();
    Sim::setTickHook(nullptr);
    ASSERT_GT(askedAt, 0u);
    // The answers from the header's on: its acknowledgement, then a NAK
    // after each wait.
    std::vector<uint64_t> naks;
    for (size_t i = 0; i < sender.answers.size(); ++i) {
        if (sender.answers[i].type == 'N' && sender.answers[i].seq == 2) {
            naks.push_back(sender.answerTicks[i]);
        }
    }
    ASSERT_GE(naks.size(), 19u);
    for (size_t i = 1; i < naks.size(); ++i) {
        EXPECT_GE(naks[i] - naks[i - 1], 2000u / 16);
        EXPECT_LE(naks[i] - naks[i - 1], 6000u / 16);
    }
}

// Damaged packets of a window: their numbers are not known, so none of them
// is answered; the gaps they leave are asked for by number when the next
// good packets come, once each.
TEST_F(LinkReceiveTest, DamagedPacketsOfAWindowAreAskedForOnceEach) {
    // Fewer packets than the window: all of them go out at once.
    const std::string big = ktest::RandomBytes(15000, 5);
    std::vector<std::string> fields;
    std::set<int> damaged;
    std::set<int> resent;
    sender.damage = [&](const Packet& p) { return damaged.count(p.seq) != 0 && resent.count(p.seq) == 0; };
    sender.next = [&](const Packet& a) -> std::vector<Packet> {
        std::vector<Packet> out;
        if (a.type == 'Y' && a.seq == 0) out.push_back({'F', 1, "w.bin"});
        if (a.type == 'Y' && a.seq == 1) {
            fields = kpeer::EncodeFields(big, kpeer::FromInit(sender.initAnswer), 900);
            EXPECT_GE(fields.size(), 15u);
            EXPECT_LT(fields.size(), 29u);
            damaged = {4, 5, 9};
            for (size_t i = 0; i < fields.size(); ++i) out.push_back({'D', static_cast<int>(2 + i), fields[i]});
            out.push_back({'Z', static_cast<int>(2 + fields.size()), ""});
        }
        if (a.type == 'N' && damaged.count(a.seq) != 0) {
            resent.insert(a.seq);
            out.push_back({'D', a.seq, fields[static_cast<size_t>(a.seq - 2)]});
        }
        if (a.type == 'Y' && !fields.empty() && a.seq == static_cast<int>(2 + fields.size())) {
            out.push_back({'B', a.seq + 1, ""});
        }
        return out;
    };
    sender.initData = std::string(kCKermit).replace(9, 1, "&");  // no attributes
    Receive();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    std::string got;
    ASSERT_TRUE(ktest::ReadHostFile("W.BIN", &got));
    EXPECT_TRUE(got == big);
    std::multiset<int> naks;
    bool begun = false;
    for (const Packet& p : sender.answers) {
        begun = begun || (p.type == 'Y' && p.seq == 0);
        if (begun && p.type == 'N') naks.insert(p.seq);
    }
    EXPECT_EQ(naks, (std::multiset<int>{4, 5, 9})) << Answers();
}

// The last packet in flight damaged, and then nothing: after a fifth of a
// second of quiet the oldest missing packet is asked for (the sender waits
// for it).
TEST_F(LinkReceiveTest, QuietAfterDamageAsksForTheOldestSoon) {
    std::vector<std::string> fields;
    int last = -1;  // number of the last data packet
    bool again = false;
    uint64_t damagedAt = 0;
    sender.damage = [&](const Packet& p) { return p.type == 'D' && !again && p.seq == last; };
    sender.next = [&](const Packet& a) -> std::vector<Packet> {
        std::vector<Packet> out;
        if (a.type == 'Y' && a.seq == 0) out.push_back({'F', 1, "q.bin"});
        if (a.type == 'Y' && a.seq == 1) {
            fields = Fields(content);
            last = static_cast<int>(1 + fields.size());
            for (size_t i = 0; i < fields.size(); ++i) out.push_back({'D', static_cast<int>(2 + i), fields[i]});
            damagedAt = Sim::ticks();
        }
        if (a.type == 'N' && a.seq == last && !again) {
            again = true;
            out.push_back({'D', last, fields.back()});
        }
        if (a.type == 'Y' && a.seq == last && again) out.push_back({'Z', last + 1, ""});
        if (a.type == 'Y' && a.seq == last + 1) out.push_back({'B', last + 2, ""});
        return out;
    };
    sender.initData = std::string(kCKermit).replace(9, 1, "&");  // no attributes
    Receive();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    std::string got;
    ASSERT_TRUE(ktest::ReadHostFile("Q.BIN", &got));
    EXPECT_TRUE(got == content);
    // The one negative acknowledgement, a fifth of a second after the damaged
    // packet.
    size_t nak = 0;
    bool begun = false;
    int naks = 0;
    for (size_t i = 0; i < sender.answers.size(); ++i) {
        const Packet& p = sender.answers[i];
        begun = begun || (p.type == 'Y' && p.seq == 0);
        if (!begun || p.type != 'N') continue;
        if (naks++ == 0) nak = i;
    }
    ASSERT_EQ(naks, 1) << Answers();
    EXPECT_EQ(sender.answers[nak].seq, last);
    const uint64_t waited = (sender.answerTicks[nak] - damagedAt) * 16;
    EXPECT_GE(waited, 200u);
    EXPECT_LE(waited, 260u);
}

// The sender's whole window has come but its first packet, which is then
// sent again damaged: it can only have been that packet, so it is asked for
// again at once, without waiting for the line to fall quiet.
TEST_F(LinkReceiveTest, DamagedResendOfTheOnlyMissingPacketIsAskedForAtOnce) {
    const std::string data = ktest::RandomBytes(6000, 8);
    std::vector<std::string> fields;
    int resends = 0;
    uint64_t damagedAt = 0;
    sender.damage = [&](const Packet& p) { return p.type == 'D' && p.seq == 2 && resends == 1; };
    sender.next = [&](const Packet& a) -> std::vector<Packet> {
        std::vector<Packet> out;
        if (a.type == 'Y' && a.seq == 0) out.push_back({'F', 1, "o.bin"});
        if (a.type == 'Y' && a.seq == 1) {
            fields = kpeer::EncodeFields(data, kpeer::FromInit(sender.initAnswer), 150);
            EXPECT_GT(fields.size(), 30u);
            fields.resize(30);  // as many as the window holds
            // The first one is lost on the way.
            for (size_t i = 1; i < fields.size(); ++i) out.push_back({'D', static_cast<int>(2 + i), fields[i]});
        }
        if (a.type == 'N' && a.seq == 2) {
            if (++resends == 1) damagedAt = Sim::ticks();
            out.push_back({'D', 2, fields[0]});
        }
        if (a.type == 'Y' && a.seq == 2) out.push_back({'Z', 32, ""});
        if (a.type == 'Y' && a.seq == 32) out.push_back({'B', 33, ""});
        return out;
    };
    sender.initData = std::string(kCKermit).replace(9, 1, "&");  // no attributes
    Receive();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    EXPECT_EQ(resends, 2);
    std::vector<uint64_t> naks;
    for (size_t i = 0; i < sender.answers.size(); ++i) {
        if (sender.answers[i].type == 'N' && sender.answers[i].seq == 2) naks.push_back(sender.answerTicks[i]);
    }
    ASSERT_EQ(naks.size(), 2u);
    EXPECT_LE(naks[1] - damagedAt, 2u);
}


// Sizes of 2 GB and more are sizes: one that the disk has no room for is
// refused in the answer to the attributes, before any data.
TEST_F(LinkReceiveTest, AnAnnouncedSizeOfGigabytesIsASize) {
    struct Case {
        const char* size;
        bool refused;
    };
    for (const Case& c : {Case{"5000000000", true}, Case{"2147483648", true}, Case{"900", false}}) {
        Sim::reset();
        Sim::setTickLimit(3000000);
        StartProgram();
        Settings.transferMode = 5;
        Settings.kermitAutoDownload = 0;
        Sim::setDiskRoom(1 << 20);
        sender = LinkSender{};
        const std::string size = c.size;
        const std::string announced = "1" + std::string(1, static_cast<char>(' ' + size.size())) + size;
        std::string answer;
        sender.next = [&](const Packet& a) -> std::vector<Packet> {
            if (a.type == 'Y' && a.seq == 0) return {{'F', 1, "big.bin"}};
            if (a.type == 'Y' && a.seq == 1) return {{'A', 2, announced}};
            if (a.type == 'Y' && a.seq == 2) {
                answer = a.data;
                return {{'Z', 3, a.data[0] == 'N' ? "D" : ""}};
            }
            if (a.type == 'Y' && a.seq == 3) return {{'B', 4, ""}};
            return {};
        };
        Receive();
        EXPECT_EQ(answer.substr(0, 1), c.refused ? "N" : "Y") << c.size;
    }
}

// A file the sender marks as text (file type "A") is stored with this
// system's line ends: CR LF becomes LF, also across two packets; a CR alone
// stays, and a binary file ("B8") keeps every byte.
TEST_F(LinkReceiveTest, AFileMarkedAsTextIsStoredWithLfLineEnds) {
    struct Case {
        const char* type;
        std::vector<std::string> fields;  // the data packets, encoded
        std::string stored;
    };
    const Case cases[] = {
        {"AMJ", {"line one#M#Jline two#M#J"}, "line one\nline two\n"},
        {"AMJ", {"ab#M", "#Jcd"}, "ab\ncd"},
        {"AMJ", {"a#Mb#M"}, "a\rb\r"},
        // Four CRs, four LFs: the last CR and the first LF end a line.
        {"AMJ", {"~$#M~$#J"}, "\r\r\r\n\n\n\n"},
        {"B8", {"x#M#Jy"}, "x\r\ny"},
    };
    for (const Case& c : cases) {
        Sim::reset();
        Sim::setTickLimit(3000000);
        StartProgram();
        Settings.transferMode = 5;
        Settings.kermitAutoDownload = 0;
        sender = LinkSender{};
        const std::string type = c.type;
        const std::string attributes = "\"" + std::string(1, static_cast<char>(' ' + type.size())) + type;
        const int end = static_cast<int>(3 + c.fields.size());
        sender.next = [&](const Packet& a) -> std::vector<Packet> {
            if (a.type == 'Y' && a.seq == 0) return {{'F', 1, "t.txt"}};
            if (a.type == 'Y' && a.seq == 1) return {{'A', 2, attributes}};
            if (a.type == 'Y' && a.seq == 2) {
                std::vector<Packet> out;
                for (size_t i = 0; i < c.fields.size(); ++i) out.push_back({'D', static_cast<int>(3 + i), c.fields[i]});
                out.push_back({'Z', end, ""});
                return out;
            }
            if (a.type == 'Y' && a.seq == end) return {{'B', end + 1, ""}};
            return {};
        };
        sender.initData = std::string(kCKermit);
        Receive();
        EXPECT_EQ(StatusText(), "All Files Recieived") << c.fields[0];
        std::string got;
        ASSERT_TRUE(ktest::ReadHostFile("t.txt", &got));
        EXPECT_EQ(got, c.stored) << c.type << " " << c.fields[0];
    }
}

// A file of more than 4 GiB is announced with its exact size.
TEST_F(LinkSendTest, AFileOfGigabytesIsAnnouncedWithItsSize) {
    ktest::WriteHostFile("huge.bin", "");
    std::filesystem::resize_file(ktest::HostPath("huge.bin"), 5000000000ull);
    receiver.refuseAttributes = "N1";
    Send("huge.bin");
    ASSERT_EQ(receiver.attributes.size(), 1u);
    EXPECT_EQ(receiver.attributes[0].substr(0, 16), "\"\"B81*5000000000") << receiver.attributes[0];
    std::filesystem::remove(ktest::HostPath("huge.bin"));
}

// A data packet that comes again after it was taken (its answer was lost,
// or the sender timed out) brings no repeated acknowledgement while it
// comes in: the sender may already be waiting alone for its end of file,
// and an answer of another number would make it send that again.
TEST_F(LinkReceiveTest, APacketThatComesAgainBringsNoRepeatedAnswer) {
    sender.pace = 16;  // 1000 bytes per second
    std::vector<std::string> fields;
    sender.next = [&](const Packet& a) -> std::vector<Packet> {
        if (a.type == 'Y' && a.seq == 0) return {{'F', 1, "d.bin"}};
        if (a.type == 'Y' && a.seq == 1) return {{'A', 2, attributes}};
        if (a.type == 'Y' && a.seq == 2 && fields.empty()) {
            fields = Fields(content);
            std::vector<Packet> out;
            for (size_t i = 0; i < fields.size(); ++i) {
                out.push_back({'D', static_cast<int>(3 + i), fields[i]});
            }
            out.push_back({'D', 3, fields[0]});  // the first one again
            out.push_back({'Z', static_cast<int>(3 + fields.size()), ""});
            return out;
        }
        if (a.type == 'Y' && !fields.empty() && a.seq == static_cast<int>(3 + fields.size())) {
            return {{'B', a.seq + 1, ""}};
        }
        return {};
    };
    Receive();
    EXPECT_EQ(StatusText(), "All Files Recieived");
    std::string got;
    ASSERT_TRUE(ktest::ReadHostFile("D.BIN", &got));
    EXPECT_TRUE(got == content);
    // After the last data packet's answer: the first one's answer again,
    // when it has come whole, then the end of file's.
    const int last = static_cast<int>(2 + fields.size());
    size_t at = 0;
    while (at < sender.answers.size() && !(sender.answers[at].type == 'Y' &&
                                           sender.answers[at].seq == last)) {
        ++at;
    }
    std::string after;
    for (size_t i = at + 1; i < sender.answers.size(); ++i) {
        after += sender.answers[i].type + std::to_string(sender.answers[i].seq) + " ";
    }
    EXPECT_EQ(after, "Y3 Y" + std::to_string(last + 1) + " Y" + std::to_string(last + 2) + " ");
}

// A gap, and then the sender falls silent: the missing packet is asked for
// after a fifth of a second of quiet, then after the usual waits, so that
// the tries are not used up in a few seconds by a sender that pauses.
TEST_F(LinkReceiveTest, AfterOneQuickRequestTheUsualWaitsFollow) {
    uint64_t lastSent = 0;
    sender.next = [&](const Packet& a) -> std::vector<Packet> {
        std::vector<Packet> out;
        if (a.type == 'Y' && a.seq == 0) out.push_back({'F', 1, "p.bin"});
        if (a.type == 'Y' && a.seq == 1) {
            const std::vector<std::string> fields = Fields(content);
            // The first data packet is lost; nothing more comes after these.
            for (size_t i = 1; i < fields.size(); ++i) out.push_back({'D', static_cast<int>(2 + i), fields[i]});
            lastSent = Sim::ticks();
        }
        return out;
    };
    sender.initData = std::string(kCKermit).replace(9, 1, "&");  // no attributes
    Sim::setTickHook([] {
        if (Sim::screenRow(1).find("Keep trying?") != std::string::npos && !Sim::keysPending()) {
            Sim::pushKey('n');
        }
    });
    Receive();
    Sim::setTickHook(nullptr);
    std::vector<uint64_t> naks;
    for (size_t i = 0; i < sender.answers.size(); ++i) {
        if (sender.answers[i].type == 'N' && sender.answers[i].seq == 2) naks.push_back(sender.answerTicks[i]);
    }
    // The gap's own request when the next packet came, the quick one, then
    // one after each usual wait until the tries run out.
    ASSERT_GE(naks.size(), 5u) << Answers();
    EXPECT_LE(naks[0], lastSent + 1) << Answers();
    EXPECT_GE((naks[1] - lastSent) * 16, 200u);
    EXPECT_LE((naks[1] - lastSent) * 16, 260u);
    for (size_t i = 2; i < naks.size(); ++i) EXPECT_GE((naks[i] - naks[i - 1]) * 16, 2000u);
}

}  // namespace
