// The telnet codec alone: IAC handling, option negotiation, CR NUL.
#include "platform/real/telnet_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace TelnetCodec;

// A std::string rather than a char, so that + joins it with the literals in the tests below.
const std::string IAC(1, '\xff');
// Each byte goes in as a counted one-character string. That keeps option 0 in the command, where a
// C literal would end at it.
std::string cmd(uint8_t verb, uint8_t option) {
    return IAC + std::string(1, static_cast<char>(verb)) + std::string(1, static_cast<char>(option));
}

struct Result {
    std::string data;
    std::string replies;
};

// The state comes in by reference, so successive calls act like successive reads of one
// connection. The reply buffer has room for kReplyPerByte bytes per input byte, and the extra byte
// in both buffers gives empty input a real array to point at.
Result decodeAll(State& s, const std::string& in) {
    std::vector<uint8_t> data(in.size() + 1), reply(in.size() * kReplyPerByte + 1);
    size_t replyCount = 0;
    size_t n = decode(s, reinterpret_cast<const uint8_t*>(in.data()), in.size(), data.data(),
                      reply.data(), &replyCount);
    return {std::string(data.begin(), data.begin() + n),
            std::string(reply.begin(), reply.begin() + replyCount)};
}

// The opening bytes are dropped, but begin() has to run: the state then counts our requests as
// sent, which is why the server's agreement to them draws no reply in the tests.
State fresh() {
    State s;
    uint8_t opening[kBeginSize];
    begin(s, opening);
    return s;
}

TEST(TelnetCodec, OpensByAskingForBinaryBothWaysAndSuppressGoAhead) {
    State s;
    uint8_t opening[kBeginSize];
    begin(s, opening);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(opening), kBeginSize),
              cmd(kWill, 0) + cmd(kDo, 0) + cmd(kDo, 3));
    EXPECT_FALSE(binaryIn(s));
    EXPECT_FALSE(binaryOut(s));
}

// Every row is input, expected data and expected replies. Strings holding a NUL carry an explicit
// length: the last row's 8 bytes become 7, since only the NUL right after CR is dropped and the
// one after 'c' stays.
TEST(TelnetCodec, DecodesDataCommandsAndNegotiation) {
    const uint8_t kTtype = 24, kNaws = 31;
    struct Case {
        const char* name;
        std::string in;
        std::string data;
        std::string replies;
    } const cases[] = {
        {"plain", "abc", "abc", ""},
        {"doubled IAC", "a" + IAC + IAC + "b", "a\xff" "b", ""},
        {"commands without options", IAC + "\xf1" + IAC + "\xf9" + IAC + "\xf2" + "x", "x", ""},
        {"unknown command byte", IAC + "\x11" + "y", "y", ""},
        {"our requests acknowledged", cmd(kWill, 0) + cmd(kDo, 0) + cmd(kWill, 3), "", ""},
        {"server echo accepted", cmd(kWill, 1), "", cmd(kDo, 1)},
        {"we do not echo", cmd(kDo, 1), "", cmd(kWont, 1)},
        {"SGA from us accepted", cmd(kDo, 3), "", cmd(kWill, 3)},
        {"other options refused, the window size offered", cmd(kWill, kTtype) + cmd(kDo, kNaws), "",
         cmd(kDont, kTtype) + cmd(kWill, kNaws)},
        {"our terminal type offered", cmd(kDo, kTtype), "", cmd(kWill, kTtype)},
        {"window size withdrawn", cmd(kDo, kNaws) + cmd(kDont, kNaws), "", cmd(kWill, kNaws) + cmd(kWont, kNaws)},
        {"refused every time asked", cmd(kWill, kTtype) + cmd(kWill, kTtype), "",
         cmd(kDont, kTtype) + cmd(kDont, kTtype)},
        {"withdrawing what is off says nothing", cmd(kWont, 1) + cmd(kDont, 1), "", ""},
        {"subnegotiation skipped", "a" + IAC + "\xfa\x18\x01" + IAC + IAC + "q" + IAC + "\xf0" + "b",
         "ab", ""},
        {"lost SE: the next command ends it", IAC + "\xfa\x18zz" + cmd(kWill, 1) + "k", "k",
         cmd(kDo, 1)},
        {"non-binary CR NUL and CR LF", std::string("a\r\0b\r\nc\0", 8), std::string("a\rb\r\nc\0", 7),
         ""},
    };
    // A new state for each row, because agreed options change later replies and one row must not
    // affect the next.
    for (const auto& c : cases) {
        State s = fresh();
        Result r = decodeAll(s, c.in);
        EXPECT_EQ(r.data, c.data) << c.name;
        EXPECT_EQ(r.replies, c.replies) << c.name;
    }
}

// The window size goes only once the server asked for it, columns first,
// a 255 in it doubled.
TEST(TelnetCodec, WindowSizeReport) {
    State s = fresh();
    uint8_t out[kWindowSizeMax];
    EXPECT_EQ(encodeWindowSize(s, 24, 80, out), 0u);
    decodeAll(s, cmd(kDo, 31));
    size_t n = encodeWindowSize(s, 24, 80, out);
    // Each size is two bytes, high byte first: 80 columns is 0 and 'P' (0x50), 24 rows is 0 and
    // 0x18.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), IAC + "\xfa\x1f" + std::string("\0P\0\x18", 4) + IAC + "\xf0");
    // 255 columns give 0, 255, 255 and 100 rows give 0, 'd', so the four size bytes become five.
    n = encodeWindowSize(s, 100, 255, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n),
              IAC + "\xfa\x1f" + std::string("\0\xff\xff\0d", 5) + IAC + "\xf0");
    decodeAll(s, cmd(kDont, 31));
    EXPECT_EQ(encodeWindowSize(s, 24, 80, out), 0u);
}

// The terminal type goes when the server asks with SEND, once per request,
// and only for the option agreed; a request split across reads counts.
TEST(TelnetCodec, TerminalTypeAnswer) {
    const std::string send = IAC + "\xfa\x18\x01" + IAC + "\xf0";
    // The zero byte after the option says IS. It is added as a counted string because it would cut
    // a literal short.
    const std::string answer = IAC + "\xfa\x18" + std::string(1, '\0') + "xterm-256color" + IAC + "\xf0";
    uint8_t out[kTerminalTypeMax];
    State s = fresh();
    decodeAll(s, send);
    EXPECT_EQ(encodeTerminalType(s, "xterm-256color", out), 0u) << "asked before DO";
    decodeAll(s, cmd(kDo, 24));
    // One byte per call, so the half-read request has to survive in the state between calls.
    for (char c : send) decodeAll(s, std::string(1, c));
    size_t n = encodeTerminalType(s, "xterm-256color", out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), answer);
    EXPECT_EQ(encodeTerminalType(s, "xterm-256color", out), 0u) << "answered once";
    // IS from the other side, or SEND with more bytes, is no request.
    decodeAll(s, IAC + "\xfa\x18" + std::string(1, '\0') + "vt100" + IAC + "\xf0" + IAC + "\xfa\x18\x01x" + IAC + "\xf0");
    EXPECT_EQ(encodeTerminalType(s, "linux", out), 0u);
    // A proper SEND still counts after the two that were ignored.
    decodeAll(s, send);
    n = encodeTerminalType(s, "linux", out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), IAC + "\xfa\x18" + std::string(1, '\0') + "linux" + IAC + "\xf0");
    // Both arrive in one read with DONT first, so the option is already off when the SEND is
    // decoded.
    decodeAll(s, cmd(kDont, 24) + send);
    EXPECT_EQ(encodeTerminalType(s, "linux", out), 0u) << "after DONT";
}

TEST(TelnetCodec, CommandSplitAcrossReads) {
    State s = fresh();
    std::string all = "x" + cmd(kWill, 1) + IAC + IAC + "y";
    Result total;
    // Every command and the doubled IAC are cut at each possible place; the joined results must
    // match those of a single read.
    for (char c : all) {
        Result r = decodeAll(s, std::string(1, c));
        total.data += r.data;
        total.replies += r.replies;
    }
    EXPECT_EQ(total.data, "x\xffy");
    EXPECT_EQ(total.replies, cmd(kDo, 1));
}

TEST(TelnetCodec, BinaryModeFollowsNegotiation) {
    State s = fresh();
    // These agree to our opening requests: WILL turns on binary from the server, DO binary towards
    // it.
    decodeAll(s, cmd(kWill, 0) + cmd(kDo, 0));
    ASSERT_TRUE(binaryIn(s));
    ASSERT_TRUE(binaryOut(s));
    // In binary mode CR has no special meaning, so the NUL after it is kept and a CR ending the
    // read is delivered at once.
    EXPECT_EQ(decodeAll(s, std::string("\r\0\r", 3)).data, std::string("\r\0\r", 3));
    uint8_t out[2];
    // CR goes out alone in binary mode, but 255 is still doubled, as it would otherwise start a
    // command.
    EXPECT_EQ(encode(s, '\r', out), 1u);
    EXPECT_EQ(encode(s, 0xFF, out), 2u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);

    // The server takes binary back in both directions: we confirm and leave it.
    Result r = decodeAll(s, cmd(kWont, 0) + cmd(kDont, 0));
    EXPECT_EQ(r.replies, cmd(kDont, 0) + cmd(kWont, 0));
    EXPECT_FALSE(binaryIn(s));
    EXPECT_FALSE(binaryOut(s));
    // Out of binary mode a CR is followed by NUL again.
    EXPECT_EQ(encode(s, '\r', out), 2u);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(encode(s, 'a', out), 1u);
    EXPECT_EQ(encodeBreak(out), 2u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], kBrk);
}

TEST(TelnetCodec, UnterminatedSubnegotiationDoesNotSwallowTheSession) {
    State s = fresh();
    // No IAC SE ever comes. The decoder must give up skipping at some point and pass the rest on
    // as data.
    Result r = decodeAll(s, IAC + "\xfa\x18" + std::string(2000, 'A') + "ok");
    // An ASSERT, since the subtraction in the next check would wrap around with fewer than two
    // bytes.
    ASSERT_GE(r.data.size(), 2u);
    EXPECT_EQ(r.data.substr(r.data.size() - 2), "ok");
    EXPECT_LT(r.data.size(), 2000u);  // the subnegotiation's start was skipped
}

TEST(TelnetCodec, GarbageKeepsWithinBoundsAndRepliesStayWellFormed) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    // One state serves all rounds, so a command cut off at the end of one buffer continues in the
    // next.
    State s = fresh();
    for (int round = 0; round < 2000; ++round) {
        std::string in(rng() % 300, '\0');
        // Three draws in four give 236 to 255, the fourth any byte value.
        for (char& c : in) {
            // Mostly command bytes, so every path of the decoder is taken.
            unsigned v = rng() % 4 == 0 ? rng() % 256 : 236 + rng() % 20;
            c = static_cast<char>(v);
        }
        Result r = decodeAll(s, in);
        ASSERT_LE(r.data.size(), in.size());
        // Whole three-byte commands only, which also keeps the index i + 1 below inside the
        // string.
        ASSERT_EQ(r.replies.size() % 3, 0u);
        for (size_t i = 0; i < r.replies.size(); i += 3) {
            ASSERT_EQ(static_cast<uint8_t>(r.replies[i]), kIac);
            ASSERT_GE(static_cast<uint8_t>(r.replies[i + 1]), kWill);
        }
    }
}

}  // namespace
