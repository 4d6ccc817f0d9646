// UTF-8 decoding and encoding, and the width table.
#include "platform/unicode.h"

namespace Utf8 {

namespace {

struct Range {
    uint32_t first;
    uint32_t last;
};

// Characters that take two columns (East Asian Wide and Fullwidth, and the
// emoji blocks), as terminals of today lay them out.
const Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B},
    {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Zero-width characters: combining marks and the invisible formatting ones.
const Range kZero[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

template <size_t N>
bool inTable(const Range (&table)[N], uint32_t cp) {
    size_t lo = 0;
    size_t hi = N;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (cp < table[mid].first)
            hi = mid;
        else if (cp > table[mid].last)
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

// Starts a sequence with its lead byte; false when the byte cannot lead.
bool start(Decoder& d, uint8_t byte) {
    if (byte >= 0xC2 && byte <= 0xDF) {
        d = Decoder{static_cast<uint32_t>(byte & 0x1F), 0x80, 1};
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        d = Decoder{static_cast<uint32_t>(byte & 0x0F), 0x800, 2};
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        d = Decoder{static_cast<uint32_t>(byte & 0x07), 0x10000, 3};
    } else {
        return false;
    }
    return true;
}

}  // namespace

int decode(Decoder& d, uint8_t byte, uint32_t out[2]) {
    if (d.needed > 0) {
        if ((byte & 0xC0) == 0x80) {
            d.codePoint = (d.codePoint << 6) | (byte & 0x3F);
            if (--d.needed > 0) return 0;
            uint32_t cp = d.codePoint;
            // Overlong forms, surrogates and values past U+10FFFF are malformed.
            bool bad = cp < d.lowest || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
            out[0] = bad ? kReplacement : cp;
            return 1;
        }
        // The sequence broke off: one U+FFFD for it, then this byte anew.
        d.needed = 0;
        out[0] = kReplacement;
        if (byte < 0x80) {
            out[1] = byte;
            return 2;
        }
        if (start(d, byte)) return 1;
        out[1] = kReplacement;
        return 2;
    }
    if (byte < 0x80) {
        out[0] = byte;
        return 1;
    }
    if (start(d, byte)) return 0;
    out[0] = kReplacement;
    return 1;
}

size_t encode(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

int width(uint32_t cp) {
    if (cp < 0x300) return 1;
    // No two-column character comes before U+1100; the common CJK block is
    // looked at before the tables.
    if (cp < 0x1100) return inTable(kZero, cp) ? 0 : 1;
    if (cp >= 0x4E00 && cp <= 0x9FFF) return 2;
    if (inTable(kZero, cp)) return 0;
    return inTable(kWide, cp) ? 2 : 1;
}

}  // namespace Utf8
