// UTF-8 and character widths, shared by the emulator and the console.
//
//   Utf8::Decoder  bytes in one at a time; a code point out when one is
//                  complete, U+FFFD for every malformed sequence
//   Utf8::encode   code point -> at most 4 bytes
//   Utf8::width    columns a code point takes: 0 (combining, zero width),
//                  1, or 2 (East Asian wide and fullwidth, emoji)
#pragma once
#include <cstddef>
#include <cstdint>

namespace Utf8 {

constexpr uint32_t kReplacement = 0xFFFD;

// All zero (Decoder{}) between characters.
struct Decoder {
    uint32_t codePoint;
    uint32_t lowest;  // the smallest code point the sequence may give
    int needed;       // continuation bytes still to come
};

// Feeds one byte.  Returns the number of code points ready in out (0, 1 or
// 2: a malformed sequence ended by a byte that starts a new character gives
// U+FFFD and, when that byte is ASCII, the byte itself).
int decode(Decoder& d, uint8_t byte, uint32_t out[2]);

// The character of one to three bytes that starts bytes (count of them),
// when it is whole and well formed: its length, and its code point in *cp;
// 0 otherwise (a sequence cut short or malformed, or four bytes long).  A
// byte below 128 is a character of its own.  For the quick way through
// runs of text; the decoder remains the one way for everything else.
inline int decodeWhole(const uint8_t* bytes, int count, uint32_t* cp) {
    const uint8_t lead = bytes[0];
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (count < 2 || (bytes[1] & 0xC0) != 0x80) return 0;
        *cp = static_cast<uint32_t>(lead & 0x1F) << 6 | (bytes[1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (count < 3 || (bytes[1] & 0xC0) != 0x80 || (bytes[2] & 0xC0) != 0x80) return 0;
        const uint32_t value = static_cast<uint32_t>(lead & 0x0F) << 12 |
                               static_cast<uint32_t>(bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F);
        if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
        *cp = value;
        return 3;
    }
    return 0;
}

size_t encode(uint32_t codePoint, char* out);

int width(uint32_t codePoint);

constexpr uint32_t kZeroWidthJoiner = 0x200D;

inline bool regionalIndicator(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// How a character of width w goes with the cell before it, as tmux lays
// such text out: a character of no width (a combining mark, a joiner, a
// variation selector) joins it; after a joiner a two-column character joins
// it too (the parts of a joined emoji); the second letter of a flag joins a
// lone first and makes the cell two columns wide.
enum Join { kNoJoin = 0, kJoin = 1, kJoinWide = 2 };
inline Join joins(uint32_t cp, int w, uint32_t before, int beforeWidth, uint32_t beforeLast) {
    if (w == 0) return kJoin;
    if (beforeLast == kZeroWidthJoiner && w == 2) return kJoin;
    if (regionalIndicator(cp) && regionalIndicator(before) && beforeLast == 0 && beforeWidth == 1) return kJoinWide;
    return kNoJoin;
}

}  // namespace Utf8
