// The frame layer against the reference coder: what the program writes
// decodes, what a sender writes is read, damage and cancels are told apart.
#include <algorithm>

#include "zmodem/zmodem_frame.h"
#include "zmodem/zmodem.h"
#include "zmodem_fixture.h"

using namespace zt;
namespace Z = Zmodem;

namespace {

class FrameTest : public ZmodemTest {
protected:
    std::string written() {
        Z::Out::flush();
        return Sim::lineTake();
    }
    void feed(const std::string& bytes) {
        Z::In::reset();
        Sim::lineTake();
        Sim::lineSend(bytes);
    }
};

TEST_F(FrameTest, HeadersAreTheOnesLrzszWrites) {
    // As rz and sz put them on the line.
    Z::Out::hexHeader(Z::FlagsHeader(Z::kRInit, 0x23));
    EXPECT_EQ(written(), std::string("**\x18" "B0100000023be50\r\x8a\x11"));
    Z::Out::hexHeader(Z::FlagsHeader(Z::kRqInit, 0));
    EXPECT_EQ(written(), std::string("**\x18" "B00000000000000\r\x8a\x11"));
    // No XON after the headers that can end a session.
    Z::Out::hexHeader(Z::FlagsHeader(Z::kFin, 0));
    EXPECT_EQ(written().back(), '\x8a');
    for (bool crc32 : {false, true}) {
        Z::Out::binHeader(Z::PositionHeader(Z::kData, 0x12181311), crc32);
        EXPECT_EQ(written(), BinHeader(ZDATA, 0x12181311, crc32)) << crc32;
    }
}

TEST_F(FrameTest, SubpacketsEscapeWhatALineOrModemMayEat) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    all += "@\r@\x8d";
    for (bool everyControl : {false, true}) {
        Z::Out::escapeAll(everyControl);
        Z::Out::subpacket(reinterpret_cast<const uint8_t*>(all.data()),
                          static_cast<int>(all.size()), Z::kCrcG, true);
        const std::string out = written();
        Z::Out::escapeAll(false);
        Parser p;
        p.take(BinHeader(ZDATA, 0, true) + out);
        ASSERT_EQ(p.events.size(), 2u);
        EXPECT_TRUE(p.events[1].good);
        EXPECT_EQ(p.events[1].data, all);
        int plainDle = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const auto b = static_cast<unsigned char>(out[i]);
            const bool afterDle = i > 0 && static_cast<unsigned char>(out[i - 1]) == ZDLE &&
                                  (i < 2 || static_cast<unsigned char>(out[i - 2]) != ZDLE);
            if (afterDle) continue;
            const unsigned low = b & 0x7F;
            EXPECT_FALSE(low == 0x11 || low == 0x13) << "raw byte " << int(b);
            // DLE and ZDLE with the parity bit go as they are: a byte
            // saved each.
            if (!everyControl && (low == 0x10 || b == 0x98)) ++plainDle;
            if (b == '\r' || b == 0x8d) {
                EXPECT_NE(out[i - 1] & 0x7F, '@') << "CR after @ at " << i;
            }
            if (everyControl && b != ZDLE) {
                EXPECT_NE(b & 0x60, 0) << "control " << int(b);
            }
        }
        EXPECT_GE(plainDle, everyControl ? 0 : 3);
    }
}

// 0x7F and 0xFF as the two rubout escapes, in a CRC-16 subpacket.
std::string Rubouts() {
    const uint16_t c = RefCrc16(std::string("a\x7f" "a\xff") + CRCE);
    return std::string("a\x18la\x18m\x18h") + Escape(std::string(1, char(c >> 8)) + char(c & 0xFF));
}

struct ReadCase {
    const char* name;
    std::string bytes;
    int result;
    uint8_t type;
    uint32_t pos;
};

TEST_F(FrameTest, HeadersReadFromWhatASenderWrites) {
    std::string damagedHex = HexHeader(ZRPOS, 5000);
    damagedHex[6] ^= 1;
    std::string damagedBin = BinHeader(ZDATA, 77, true);
    damagedBin[4] ^= 0x20;
    const ReadCase cases[] = {
        {"hex", HexHeader(ZRINIT, F0(0x23)), Z::kHex, ZRINIT, F0(0x23)},
        {"after noise", "rz\r\x01junk**" + HexHeader(ZRPOS, 4096), Z::kHex, ZRPOS, 4096},
        {"binary CRC-16", BinHeader(ZDATA, 0x00181011, false), Z::kBin16, ZDATA, 0x00181011},
        {"binary CRC-32", BinHeader(ZEOF, 1234567, true), Z::kBin32, ZEOF, 1234567},
        {"hex damaged", damagedHex, Z::kBadCheck, 0, 0},
        {"binary damaged", damagedBin, Z::kBadCheck, 0, 0},
        {"five CANs", "\x18\x18\x18\x18\x18\x08\x08", Z::kCancelled, 0, 0},
        {"five CANs after a pad", "*\x18\x18\x18\x18\x18\x18", Z::kCancelled, 0, 0},
    };
    for (const ReadCase& c : cases) {
        feed(c.bytes);
        Z::Header h{};
        EXPECT_EQ(Z::In::header(h, 100), c.result) << c.name;
        if (c.result > 0) {
            EXPECT_EQ(h.type, c.type) << c.name;
            EXPECT_EQ(Z::PositionOf(h), c.pos) << c.name;
        }
    }
}

TEST_F(FrameTest, AHeaderWaitEndsAtItsTimeExactly) {
    feed("");
    const uint64_t start = Sim::ticks();
    Z::Header h{};
    EXPECT_EQ(Z::In::header(h, 100), Z::kTimeout);
    // One second is 1000 ms of 16 ms ticks: 63 ticks, the last one crossing it.
    EXPECT_EQ(Sim::ticks() - start, 63u);
}

TEST_F(FrameTest, SubpacketsReadFromWhatASenderWrites) {
    const std::string data = RandomBytes(1024, 3);
    std::string damaged = Subpacket(data, CRCG, true);
    damaged[500] ^= 4;
    std::string withFlow = Subpacket("abc", CRCQ, false);
    withFlow.insert(1, "\x11\x93");
    struct SubCase {
        const char* name;
        std::string bytes;
        bool crc32;
        int result;
        std::string data;
    };
    const SubCase cases[] = {
        {"CRC-32", Subpacket(data, CRCG, true), true, Z::kCrcG, data},
        {"CRC-16", Subpacket(data, CRCW, false), false, Z::kCrcW, data},
        {"empty end", Subpacket("", CRCE, true), true, Z::kCrcE, ""},
        {"rubouts", Rubouts(), false, Z::kCrcE, "a\x7f" "a\xff"},
        {"flow control skipped", withFlow, false, Z::kCrcQ, "abc"},
        {"damaged", damaged, true, Z::kBadCheck, ""},
        {"too long", Subpacket(RandomBytes(1025, 4), CRCG, true), true, Z::kBadCheck, ""},
        {"bad escape", "ab\x18\x05" + Subpacket("", CRCE, true), true, Z::kBadCheck, ""},
        {"cancelled", "abc\x18\x18\x18\x18\x18", true, Z::kCancelled, ""},
    };
    uint8_t buffer[1024];
    for (const SubCase& c : cases) {
        feed(c.bytes);
        int count = -1;
        EXPECT_EQ(Z::In::subpacket(buffer, 1024, count, c.crc32), c.result) << c.name;
        if (c.result > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), c.data) << c.name;
        }
    }
}

TEST(ZmodemStartTest, TheRemotesStartHeadersAreSeenInTheStream) {
    struct StartCase {
        std::string bytes;
        char result;
    };
    const StartCase cases[] = {
        {"rz\r" + HexHeader(ZRQINIT, 0), 'R'},
        {HexHeader(ZRINIT, F0(0x23)), 'S'},
        {"***\x18" "B01", 'S'},
        {"*\x18" "B02", 0},       // ZSINIT: not a start
        {"*\x18" "A\x00", 0},     // binary: not what a remote sz or rz begins with
        {"* \x18" "B00", 0},
        {"plain text **B00", 0},
    };
    for (const StartCase& c : cases) {
        // Each case after some text, so that no settling from another test
        // is left.
        for (unsigned char b : std::string("$ ")) ZmodemStart::watch(b);
        char seen = 0;
        for (unsigned char b : c.bytes) {
            const char r = ZmodemStart::watch(b);
            if (r != 0) seen = r;
        }
        EXPECT_EQ(seen, c.result) << c.bytes;
    }
    // Just after a session, its leftovers start nothing; a prompt and a new
    // rz do.
    ZmodemStart::settle();
    const std::string after = HexHeader(ZRINIT, F0(0x23)) + HexHeader(ZFIN, 0) + "OO";
    char seen = 0;
    for (unsigned char b : after) seen = seen != 0 ? seen : ZmodemStart::watch(b);
    EXPECT_EQ(seen, 0);
    for (unsigned char b : "$ rz\r" + HexHeader(ZRINIT, F0(0x23))) seen = seen != 0 ? seen : ZmodemStart::watch(b);
    EXPECT_EQ(seen, 'S');
}

// Runs of bytes, as the terminal loop hands them on, start a session at the
// same byte as single bytes do, wherever the runs are cut; after a session
// the leftovers in a run start nothing.
TEST(ZmodemStartTest, RunsStartAtTheSameByteAsSingleBytes) {
    const std::string texts[] = {
        "plain text " + HexHeader(ZRQINIT, 0) + " and more",
        "abc*\x18" "B" + HexHeader(ZRINIT, F0(0x23)),
        "**\x18" "B02 no start **\x18" "B00",
    };
    for (bool settled : {false, true}) {
        for (const std::string& text : texts) {
            // Where single bytes start, and with what.
            for (unsigned char b : std::string("$ ")) ZmodemStart::watch(b);
            if (settled) ZmodemStart::settle();
            size_t want = text.size();
            char wantKind = 0;
            for (size_t i = 0; i < text.size() && wantKind == 0; ++i) {
                wantKind = ZmodemStart::watch(static_cast<uint8_t>(text[i]));
                if (wantKind != 0) want = i;
            }
            for (int piece : {1, 2, 5, 1000}) {
                for (unsigned char b : std::string("$ ")) ZmodemStart::watch(b);
                if (settled) ZmodemStart::settle();
                const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
                size_t at = 0;
                char kind = 0;
                while (at < text.size() && kind == 0) {
                    const int n = static_cast<int>(std::min<size_t>(piece, text.size() - at));
                    const int looked = ZmodemStart::watchRun(bytes + at, n, &kind);
                    ASSERT_GE(looked, 1);
                    ASSERT_LE(looked, n);
                    if (kind == 0) {
                        ASSERT_EQ(looked, n);
                    }
                    at += static_cast<size_t>(looked);
                }
                EXPECT_EQ(kind, wantKind) << text << ", pieces of " << piece;
                if (kind != 0) {
                    EXPECT_EQ(at - 1, want) << text << ", pieces of " << piece;
                }
            }
        }
    }
}

}  // namespace
