// Character sets of the host terminal: how a console cell byte is shown and
// how a typed UTF-8 key is turned back into a byte.
//
//   Charset::fromName       VASTREL_CHARSET value -> set (kUnknown for a name it lacks)
//   Charset::choose         the set in use: the named one, else UTF-8 in a UTF-8 locale
//   Charset::hostIsUtf8     LC_ALL / LC_CTYPE / LANG name a UTF-8 locale
//   Charset::toUnicode      byte 128..255 -> code point (0 when it has no glyph)
//   Charset::fromUnicode    code point -> byte, -1 when the set lacks it
//   Charset::lineDrawing    DEC special-graphics letter -> box-drawing code point
//   (UTF-8 itself: platform/unicode.h)
#pragma once
#include <cstdint>

namespace Charset {

// The numbers are the platform's character-set codes.
enum Set { kLatin1 = 0, kCp437 = 1, kUtf8 = 2, kUnknown = -1 };

Set fromName(const char* name);
Set choose(const char* name, bool hostUtf8);
bool hostIsUtf8(const char* lcAll, const char* lcCtype, const char* lang);

uint32_t toUnicode(Set set, uint32_t byte);
int fromUnicode(Set set, uint32_t codePoint);
uint32_t lineDrawing(uint8_t letter);

}  // namespace Charset
