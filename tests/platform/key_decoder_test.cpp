// The keyboard decoder: host byte sequences -> MS-DOS keys, with ESC timing.
#include "platform/real/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sends bytes with made-up millisecond times into the decoder and compares the ints that come out,
// so the timing rules are tested without sleeping. The decoder is static and shared by the tests,
// so each one starts with a reset, directly or through decode, then feeds bytes, then polls until
// a negative value says nothing is ready. Zero is a real value, the first half of an extended key,
// which is why the loops test for k >= 0.
std::vector<int> drain(uint64_t now) {
    std::vector<int> keys;
    for (int k = KeyDecoder::next(now); k >= 0; k = KeyDecoder::next(now)) keys.push_back(k);
    return keys;
}

// Feeds all bytes at time 0 and collects the keys at a time long after.
std::vector<int> decode(const std::string& bytes, bool utf8 = true,
                        Charset::Set set = Charset::kLatin1) {
    KeyDecoder::reset(utf8, set);
    std::vector<int> keys;
    for (unsigned char c : bytes) {
        KeyDecoder::feed(c, 0);
        // Polling after each byte checks that an unfinished sequence stays pending: for ESC [ A
        // the polls after ESC and after [ give nothing, and the one after A gives 0, 72.
        for (int k = KeyDecoder::next(0); k >= 0; k = KeyDecoder::next(0)) keys.push_back(k);
    }
    // Time 1000 is past the default wait, so whatever is still held comes out here: a lone ESC as
    // 27, or a cut ESC [ 1 as 0, 1, '[', '1'.
    for (int k : drain(1000)) keys.push_back(k);
    return keys;
}

struct Case {
    const char* name;
    // A std::string with an explicit length can carry a NUL; built from the bare literal, "a\0b"
    // would end after the a.
    std::string bytes;
    // Flat list in which 0 and the int after it make one extended key. The pair 0, 1 stands in for
    // an ESC that began an Alt key or an unknown sequence, and the remaining bytes follow it as
    // typed.
    std::vector<int> keys;
};

TEST(KeyDecoder, SequencesBecomeKeys) {
    // The modifier parameter is 1 plus a bit mask of shift 1, alt 2 and ctrl 4. So 6 is ctrl with
    // shift, and ESC [ 1;6C gives 116, the same as 1;5C. Some literals are split in two because a
    // hex escape takes every hex digit that follows it.
    const Case cases[] = {
        {"plain", "aZ\r", {'a', 'Z', '\r'}},
        {"controls", "\x03\x13\x1a\x1c\x7f", {3, 19, 26, 28, 127}},
        {"typed NUL is Ctrl-Space, extended 3", std::string("a\0b", 3), {'a', 0, 3, 'b'}},
        {"cursor CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {0, 72, 0, 80, 0, 77, 0, 75}},
        {"cursor SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", {0, 72, 0, 80, 0, 77, 0, 75}},
        {"home end xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
        {"vt220 editing", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
         {0, 71, 0, 82, 0, 83, 0, 79, 0, 73, 0, 81}},
        {"rxvt home end", "\x1b[7~\x1b[8~", {0, 71, 0, 79}},
        {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
        {"F1-F5 tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
        {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
        {"F11 F12", "\x1b[23~\x1b[24~", {0, 133, 0, 134}},
        {"linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[E", {0, 59, 0, 60, 0, 63}},
        {"ctrl keys", "\x1b[1;5A\x1b[1;5B\x1b[1;5C\x1b[1;5D\x1b[1;5H\x1b[5;5~\x1b[3;5~",
         {0, 141, 0, 145, 0, 116, 0, 115, 0, 119, 0, 132, 0, 147}},
        {"alt keys", "\x1b[1;3A\x1b[1;3D\x1b[4;3~", {0, 152, 0, 155, 0, 159}},
        {"shift arrows", "\x1b[1;2A\x1b[1;2B\x1b[1;2C\x1b[1;2D", {0, 176, 0, 177, 0, 178, 0, 179}},
        {"ctrl counts before shift", "\x1b[1;6C", {0, 116}},
        {"no code for the modifier: the plain key", "\x1b[3;2~\x1b[1;2H", {0, 83, 0, 71}},
        {"function keys with shift, ctrl and alt", "\x1b[1;2P\x1b[1;5S\x1b[15;2~\x1b[21;5~\x1b[24;2~\x1b[23;5~\x1b[1;3Q\x1b[17;6~",
         {0, 84, 0, 97, 0, 88, 0, 103, 0, 136, 0, 137, 0, 105, 0, 99}},
        // (200 and 201 with ~ are now the paste brackets)
        {"unknown sequences go on as typed after the prefix", "x\x1b[202~y\x1b[Iz",
         {'x', 0, 1, '[', '2', '0', '2', '~', 'y', 0, 1, '[', 'I', 'z'}},
        {"a bracketed paste", "\x1b[200~ab\x1b[201~", {0, 180, 'a', 'b', 0, 181}},
        {"brackets with more parameters are not", "\x1b[200;2~", {0, 1, '[', '2', '0', '0', ';', '2', '~'}},
        {"SGR mouse reports", "\x1b[<0;10;5M\x1b[<0;10;5m\x1b[<64;1;1M", {0, 182, 0, 182, 0, 182}},
        {"a malformed mouse report goes on as typed", "\x1b[<0;10M", {0, 1, '[', '<', '0', ';', '1', '0', 'M'}},
        {"unknown SS3", "\x1bOz", {0, 1, 'O', 'z'}},
        {"keypad application", "\x1bOM\x1bOp\x1bOy\x1bOk", {'\r', '0', '9', '+'}},
        {"alt key: the prefix, never a bare ESC", "\x1bx\x1b\x01", {0, 1, 'x', 0, 1, 1}},
        {"esc esc", "\x1b\x1b", {27, 27}},
        {"esc then sequence", "\x1b\x1b[A", {27, 0, 72}},
        {"broken sequence goes on as typed", "\x1b[1\x01q", {0, 1, '[', '1', 1, 'q'}},
        {"latin1 utf8", "\xc3\xa9\xc3\x9f", {0xE9, 0xDF}},
        {"no latin1 glyph refused", "a\xe2\x82\xac" "b\xf0\x9f\x98\x80" "c", {'a', 'b', 'c'}},
        {"invalid utf8 dropped", "\xc3(\xff\x80z", {'(', 'z'}},
        {"overlong dropped", "\xc0\xaf\xe0\x80\xafq", {'q'}},
        {"cut short sequence as typed", "\x1b[1", {0, 1, '[', '1'}},
        {"cut short linux F key", "\x1b[[", {0, 1, '[', '['}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

// Each mouse report's values, in the order the reports came.
TEST(KeyDecoder, MouseReportsKeepTheirValues) {
    // The returned keys are ignored: taking a report's 0, 182 pair from next leaves its values
    // queued for takeMouse. The table test leaves reports behind too, so this relies on the reset
    // in decode to clear them.
    decode("\x1b[<0;10;5M\x1b[<34;255;100M\x1b[<2;1;2m");
    const struct {
        int button, col, row;
        // The final letter decides this: M is a press, m a release.
        bool release;
    } expected[] = {{0, 10, 5, false}, {34, 255, 100, false}, {2, 1, 2, true}};
    for (const auto& e : expected) {
        int button = -1, col = -1, row = -1;
        bool release = false;
        // Stops at a missing report, since the checks below would only compare the starting
        // values.
        ASSERT_TRUE(KeyDecoder::takeMouse(&button, &col, &row, &release));
        EXPECT_EQ(button, e.button);
        EXPECT_EQ(col, e.col);
        EXPECT_EQ(row, e.row);
        EXPECT_EQ(release, e.release);
    }
    int button, col, row;
    bool release;
    // Taking a report removes it, so a fourth call finds none.
    EXPECT_FALSE(KeyDecoder::takeMouse(&button, &col, &row, &release));
}

// The flag and the set act separately. With the flag on, a decoded character is looked up in the
// set; with it off, 0xE9 0xC3 passes through although it is not valid UTF-8.
TEST(KeyDecoder, CharacterSetOfUtf8Keys) {
    // cp437: e-acute is 130, the box drawing light horizontal is 196, the euro sign has no byte.
    EXPECT_EQ(decode("\xc3\xa9\xe2\x94\x80\xe2\x82\xac", true, Charset::kCp437),
              (std::vector<int>{130, 196}));
    // A host that is not UTF-8 sends bytes that are taken as they are.
    EXPECT_EQ(decode("\xe9\xc3", false, Charset::kLatin1), (std::vector<int>{0xE9, 0xC3}));
}

TEST(KeyDecoder, TypedCharactersForTheLinesCharacterSet) {
    struct SetCase {
        const char* name;
        Charset::Set set;
        std::string typed;
        std::vector<int> keys;
        // Counts whole characters that the set lacks, not bytes: the euro and the CJK character
        // are six bytes but count as 2. Invalid input, such as the encoded surrogate ED A0 80, is
        // dropped without being counted.
        int refused;
    };
    const SetCase cases[] = {
        {"utf-8 line: as typed", Charset::kUtf8, "\xe2\x82\xac\xe6\x97\xa5\xc3\xa9",
         {0xE2, 0x82, 0xAC, 0xE6, 0x97, 0xA5, 0xC3, 0xA9}, 0},
        {"utf-8 line: invalid still dropped", Charset::kUtf8, "\xc3(\xed\xa0\x80", {'('}, 0},
        {"latin1: euro and CJK refused", Charset::kLatin1, "\xe2\x82\xac" "a\xe6\x97\xa5",
         {'a'}, 2},
        {"cp437: e-acute held, euro refused", Charset::kCp437, "\xc3\xa9\xe2\x82\xac", {130}, 1},
    };
    for (const SetCase& c : cases) {
        KeyDecoder::reset(true, c.set);
        for (unsigned char b : c.typed) KeyDecoder::feed(b, 0);
        EXPECT_EQ(drain(0), c.keys) << c.name;
        // Reading the count also clears it, so the order of these two checks matters.
        EXPECT_EQ(KeyDecoder::refused(), c.refused) << c.name;
        EXPECT_EQ(KeyDecoder::refused(), 0) << c.name;  // counted once
    }
}

// A keypad 1 and a typed 1 are the same int; only fromKeypad tells them apart. It speaks of the
// key next gave last, so it is asked before the following poll, and drain cannot be used here.
TEST(KeyDecoder, KeypadKeysAreMarked) {
    KeyDecoder::reset(true, Charset::kLatin1);
    for (unsigned char b : std::string("1\x1bOq\x1bOM\r")) KeyDecoder::feed(b, 0);
    const std::vector<std::pair<int, bool>> expected = {{'1', false}, {'1', true}, {'\r', true},
                                                         {'\r', false}};
    std::vector<std::pair<int, bool>> got;
    for (int k = KeyDecoder::next(0); k >= 0; k = KeyDecoder::next(0))
        got.emplace_back(k, KeyDecoder::fromKeypad());
    EXPECT_EQ(got, expected);
}

TEST(KeyDecoder, TheEscapeWaitIsSettable) {
    for (uint64_t wait : {0u, 5u, 100u, 1000u}) {
        KeyDecoder::reset(true, Charset::kLatin1);
        KeyDecoder::setEscapeWait(wait);
        KeyDecoder::feed(27, 50);
        // With a wait of 0 the time would be 49, before the ESC was fed.
        if (wait > 0) {
            EXPECT_EQ(KeyDecoder::next(50 + wait - 1), -1) << wait;
        }
        // The wait ends exactly at its length: for 100, time 149 gives nothing and 150 gives 27.
        EXPECT_EQ(KeyDecoder::next(50 + wait), 27) << wait;
        // A byte after the wait is a key of its own.
        KeyDecoder::feed('b', 50 + wait);
        EXPECT_EQ(drain(50 + wait), (std::vector<int>{'b'})) << wait;
        // Within the wait it makes Alt+b.
        KeyDecoder::feed(27, 5000);
        // With a wait of 0 both bytes have time 5000, and they still join because no poll comes
        // between them.
        KeyDecoder::feed('b', 5000 + wait / 2);
        EXPECT_EQ(drain(5000 + wait / 2), (std::vector<int>{0, 1, 'b'})) << wait;
    }
}

// Relies on reset to restore the default wait, as the test above leaves it at 1000.
TEST(KeyDecoder, LoneEscapeWaitsWithoutBlocking) {
    KeyDecoder::reset(true, Charset::kLatin1);
    KeyDecoder::feed(27, 100);
    EXPECT_EQ(KeyDecoder::next(100), -1);
    EXPECT_EQ(KeyDecoder::next(100 + KeyDecoder::kEscapeWait - 1), -1);
    EXPECT_EQ(KeyDecoder::next(100 + KeyDecoder::kEscapeWait), 27);
    EXPECT_EQ(KeyDecoder::next(200), -1);
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWithinTheWait) {
    KeyDecoder::reset(true, Charset::kLatin1);
    KeyDecoder::feed(27, 0);
    EXPECT_EQ(KeyDecoder::next(10), -1);
    KeyDecoder::feed('[', 20);
    // The wait restarts with each byte; counted from the ESC at 0, 45 ms would already be too
    // long.
    EXPECT_EQ(KeyDecoder::next(45), -1);  // 25 ms after the last byte: still waiting
    KeyDecoder::feed('B', 45);
    EXPECT_EQ(drain(45), (std::vector<int>{0, 80}));
}

// Once 27 has been given out, the later bytes cannot join it, so [ A stays two plain keys instead
// of cursor up. With the test above this holds the default wait between 26 and 31 ms.
TEST(KeyDecoder, EscapeFollowedLateIsTwoKeys) {
    KeyDecoder::reset(true, Charset::kLatin1);
    KeyDecoder::feed(27, 0);
    EXPECT_EQ(KeyDecoder::next(31), 27);
    KeyDecoder::feed('[', 40);
    KeyDecoder::feed('A', 40);
    EXPECT_EQ(drain(40), (std::vector<int>{'[', 'A'}));
}

// Unlike a cut escape sequence, a lone lead byte never becomes a key, and it does not swallow the
// character that follows.
TEST(KeyDecoder, PartialUtf8IsDroppedAfterTheWait) {
    KeyDecoder::reset(true, Charset::kLatin1);
    KeyDecoder::feed(0xC3, 0);
    EXPECT_EQ(KeyDecoder::next(100), -1);
    KeyDecoder::feed('a', 100);
    EXPECT_EQ(drain(100), (std::vector<int>{'a'}));
}

}  // namespace
