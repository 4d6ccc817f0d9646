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

size_t encode(uint32_t codePoint, char* out);

int width(uint32_t codePoint);

}  // namespace Utf8
