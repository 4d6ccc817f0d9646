// Extended keys to VT102/VT220 sequences, from one table.
#include "ui/key_sequences.h"

#include <cstddef>

#include "platform/keys.h"

namespace {

using namespace Keys;

enum Kind : char {
    kCursor = 'C',   // ESC [ x, or ESC O x in cursor-key application mode
    kSs3 = 'O',      // ESC O x (PF1 to PF4); ESC [ 1 ; m x when modified
    kTilde = 'T',    // ESC [ n ~, or ESC [ n ; m ~
    kLetter = 'L',   // ESC [ 1 ; m x (a modified cursor or Home/End key)
    kBracket = 'K',  // ESC [ [ x (the Linux console's F1 to F5)
    kByte = 'B',     // one byte
};

struct Sequence {
    uint8_t scan;
    Kind kind;
    uint8_t code;      // the final letter, the number or the byte
    uint8_t modifier;  // xterm's: 2 Shift, 3 Alt, 5 Ctrl; 0 none
};

// A VT220's keyboard, and the modified keys as xterm sends them.
const Sequence kSequences[] = {
    {kScanUp, kCursor, 'A', 0},           {kScanDown, kCursor, 'B', 0},
    {kScanRight, kCursor, 'C', 0},        {kScanLeft, kCursor, 'D', 0},
    {kScanHome, kTilde, 1, 0},            {kScanInsert, kTilde, 2, 0},
    {kScanDelete, kTilde, 3, 0},          {kScanEnd, kTilde, 4, 0},
    {kScanPageUp, kTilde, 5, 0},          {kScanPageDown, kTilde, 6, 0},
    {kScanShiftUp, kLetter, 'A', 2},      {kScanShiftDown, kLetter, 'B', 2},
    {kScanShiftRight, kLetter, 'C', 2},   {kScanShiftLeft, kLetter, 'D', 2},
    {kScanAltUp, kLetter, 'A', 3},        {kScanAltDown, kLetter, 'B', 3},
    {kScanAltRight, kLetter, 'C', 3},     {kScanAltLeft, kLetter, 'D', 3},
    {kScanAltHome, kLetter, 'H', 3},      {kScanAltEnd, kLetter, 'F', 3},
    {kScanAltPageUp, kTilde, 5, 3},       {kScanAltPageDown, kTilde, 6, 3},
    {kScanAltInsert, kTilde, 2, 3},       {kScanAltDelete, kTilde, 3, 3},
    {kScanCtrlUp, kLetter, 'A', 5},       {kScanCtrlDown, kLetter, 'B', 5},
    {kScanCtrlRight, kLetter, 'C', 5},    {kScanCtrlLeft, kLetter, 'D', 5},
    {kScanCtrlHome, kLetter, 'H', 5},     {kScanCtrlEnd, kLetter, 'F', 5},
    {kScanCtrlPageUp, kTilde, 5, 5},      {kScanCtrlPageDown, kTilde, 6, 5},
    {kScanCtrlInsert, kTilde, 2, 5},      {kScanCtrlDelete, kTilde, 3, 5},
    {kScanCtrlSpace, kByte, 0, 0},        {kScanEscapePrefix, kByte, 27, 0},
};

// Where xterm and the Linux console differ from the VT220.
const Sequence kXterm[] = {{kScanHome, kCursor, 'H', 0}, {kScanEnd, kCursor, 'F', 0}};
const Sequence kLinux[] = {
    {kScanF1, kBracket, 'A', 0},     {kScanF1 + 1, kBracket, 'B', 0}, {kScanF1 + 2, kBracket, 'C', 0},
    {kScanF1 + 3, kBracket, 'D', 0}, {kScanF1 + 4, kBracket, 'E', 0},
};

// F1 to F12 as a VT220 with xterm's F1 to F4 sends them.
const Sequence kFunctionKeys[] = {
    {kScanF1, kSs3, 'P', 0},       {kScanF1 + 1, kSs3, 'Q', 0},   {kScanF1 + 2, kSs3, 'R', 0},
    {kScanF1 + 3, kSs3, 'S', 0},   {kScanF1 + 4, kTilde, 15, 0},  {kScanF1 + 5, kTilde, 17, 0},
    {kScanF1 + 6, kTilde, 18, 0},  {kScanF1 + 7, kTilde, 19, 0},  {kScanF1 + 8, kTilde, 20, 0},
    {kScanF10, kTilde, 21, 0},     {kScanF11, kTilde, 23, 0},     {kScanF12, kTilde, 24, 0},
};

// A function key, plain or with Shift, Ctrl or Alt: its row and xterm's
// modifier.  False when scan is none of them.
bool functionKey(uint8_t scan, Sequence* key) {
    struct Range {
        uint8_t first;  // F1 of the range; F11 and F12 follow F10 by their own codes
        uint8_t f11;
        uint8_t modifier;
    };
    const Range kRanges[] = {{kScanF1, kScanF11, 0},
                             {kScanShiftF1, kScanShiftF11, 2},
                             {kScanCtrlF1, kScanCtrlF11, 5},
                             {kScanAltF1, kScanAltF11, 3}};
    for (const Range& r : kRanges) {
        int index = scan >= r.first && scan < r.first + 10 ? scan - r.first
                    : scan == r.f11 || scan == r.f11 + 1   ? 10 + scan - r.f11
                                                           : -1;
        if (index < 0) continue;
        *key = kFunctionKeys[index];
        key->modifier = r.modifier;
        return true;
    }
    return false;
}

template <size_t N>
const Sequence* find(const Sequence (&table)[N], uint8_t scan) {
    for (const Sequence& s : table)
        if (s.scan == scan) return &s;
    return nullptr;
}

// The VT52's keys: the arrows and PF1 to PF4 as ESC and a letter.
int vt52Sequence(uint8_t scan, uint8_t* out) {
    const char* letters = "ABCDPQRS";
    const uint8_t scans[] = {kScanUp, kScanDown, kScanRight, kScanLeft, kScanF1, kScanF1 + 1, kScanF1 + 2, kScanF1 + 3};
    for (int i = 0; i < 8; ++i) {
        if (scans[i] != scan) continue;
        out[0] = 27;
        out[1] = static_cast<uint8_t>(letters[i]);
        return 2;
    }
    return 0;
}

// The keypad in application mode: each key's character and its letter after ESC O.
struct KeypadKey {
    uint8_t ch;
    uint8_t letter;
};
const KeypadKey kKeypad[] = {
    {'0', 'p'}, {'1', 'q'}, {'2', 'r'}, {'3', 's'}, {'4', 't'}, {'5', 'u'}, {'6', 'v'},
    {'7', 'w'}, {'8', 'x'}, {'9', 'y'}, {'-', 'm'}, {',', 'l'}, {'.', 'n'}, {'\r', 'M'},
    {'+', 'k'}, {'*', 'j'}, {'/', 'o'}, {'=', 'X'},
};

int putNumber(unsigned n, uint8_t* out) {
    int length = 0;
    if (n >= 10) length = putNumber(n / 10, out);
    out[length] = static_cast<uint8_t>('0' + n % 10);
    return length + 1;
}

bool startsWith(const char* text, const char* prefix) {
    while (*prefix != '\0')
        if (*text++ != *prefix++) return false;
    return true;
}

}  // namespace

KeyFamily KeyFamilyOf(const char* term) {
    if (term == nullptr) return kKeysVt220;
    if (startsWith(term, "xterm")) return kKeysXterm;
    if (startsWith(term, "linux")) return kKeysLinux;
    return kKeysVt220;
}

int KeySequence(uint8_t scan, const KeyModes& modes, uint8_t* out) {
    if (modes.vt52) {
        int n = vt52Sequence(scan, out);
        if (n > 0) return n;
    }
    const Sequence* found = nullptr;
    if (modes.family == kKeysXterm) found = find(kXterm, scan);
    if (modes.family == kKeysLinux) found = find(kLinux, scan);
    Sequence key{};
    if (found == nullptr && functionKey(scan, &key)) found = &key;
    if (found == nullptr) found = find(kSequences, scan);
    if (found == nullptr) return 0;
    const Sequence& s = *found;
    if (s.kind == kByte) {
        out[0] = s.code;
        return 1;
    }
    int n = 0;
    out[n++] = 27;
    // Modified, PF1 to PF4 take the CSI form with a 1 as xterm sends them.
    const bool ss3 = s.modifier == 0 && (s.kind == kSs3 || (s.kind == kCursor && modes.cursorApplication));
    out[n++] = ss3 ? 'O' : '[';
    if (s.kind == kBracket) out[n++] = '[';
    if (s.kind == kTilde) n += putNumber(s.code, out + n);
    if (s.kind == kLetter || (s.kind == kSs3 && s.modifier != 0)) out[n++] = '1';
    if (s.modifier != 0) {
        out[n++] = ';';
        out[n++] = static_cast<uint8_t>('0' + s.modifier);
    }
    out[n++] = s.kind == kTilde ? '~' : s.code;
    return n;
}

int KeypadSequence(uint8_t ch, bool vt52, uint8_t* out) {
    for (const KeypadKey& k : kKeypad) {
        if (k.ch != ch) continue;
        out[0] = 27;
        out[1] = vt52 ? '?' : 'O';
        out[2] = k.letter;
        return 3;
    }
    return 0;
}
