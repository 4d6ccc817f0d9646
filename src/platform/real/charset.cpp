// Character sets of the host terminal.
#include "platform/real/charset.h"

#include <strings.h>

#include <cstring>

namespace Charset {

namespace {

// IBM PC code page 437, bytes 128..255.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// DEC special graphics, letters 0x5F..0x7E.
const uint16_t kDecGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0,
    0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C,
    0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534,
    0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

bool containsUtf8(const char* name) {
    for (const char* p = name; *p != '\0'; ++p) {
        if (strncasecmp(p, "utf-8", 5) == 0 || strncasecmp(p, "utf8", 4) == 0) return true;
    }
    return false;
}

}  // namespace

struct Name {
    const char* name;
    Set set;
};
const Name kNames[] = {
    {"utf-8", kUtf8},   {"utf8", kUtf8},     {"latin1", kLatin1}, {"latin-1", kLatin1},
    {"iso-8859-1", kLatin1}, {"iso8859-1", kLatin1}, {"cp437", kCp437}, {"ibm437", kCp437},
};

Set fromName(const char* name) {
    if (name == nullptr) return kUnknown;
    for (const Name& n : kNames) {
        if (strcasecmp(name, n.name) == 0) return n.set;
    }
    return kUnknown;
}

// An empty or missing name leaves the choice to the locale.
Set choose(const char* name, bool hostUtf8) {
    if (name != nullptr && name[0] != '\0') return fromName(name);
    return hostUtf8 ? kUtf8 : kLatin1;
}

// The first of the three that is set and not empty names the locale.
bool hostIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* names[] = {lcAll, lcCtype, lang};
    for (const char* name : names) {
        if (name != nullptr && name[0] != '\0') return containsUtf8(name);
    }
    return false;
}

uint32_t toUnicode(Set set, uint32_t byte) {
    if (byte < 128 || set == kUtf8) return byte;
    if (byte > 0xFF) return 0;
    if (set == kCp437) return kCp437High[byte - 128];
    // Latin-1 128..159 are C1 controls: no glyph.
    return byte < 160 ? 0 : byte;
}

int fromUnicode(Set set, uint32_t codePoint) {
    if (codePoint < 128) return static_cast<int>(codePoint);
    if (set == kUtf8) return -1;
    if (set == kLatin1) return codePoint >= 160 && codePoint < 256 ? static_cast<int>(codePoint) : -1;
    for (int i = 0; i < 128; ++i) {
        if (kCp437High[i] == codePoint) return 128 + i;
    }
    return -1;
}

uint32_t lineDrawing(uint8_t letter) {
    if (letter >= 0x5F && letter <= 0x7E) return kDecGraphics[letter - 0x5F];
    return letter;
}

}  // namespace Charset
