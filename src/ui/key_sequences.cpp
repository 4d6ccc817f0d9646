// Extended keys to VT102/VT220 sequences, from one table.
#include "ui/key_sequences.h"

#include "platform/keys.h"

namespace {

using namespace Keys;

enum Kind : char {
    kCursor = 'C',  // ESC [ x, or ESC O x in cursor-key application mode
    kSs3 = 'O',     // ESC O x (PF1 to PF4)
    kTilde = 'T',   // ESC [ n ~, or ESC [ n ; m ~
    kLetter = 'L',  // ESC [ 1 ; m x (a modified cursor or Home/End key)
    kByte = 'B',    // one byte
};

struct Sequence {
    uint8_t scan;
    Kind kind;
    uint8_t code;      // the final letter, the number or the byte
    uint8_t modifier;  // xterm's: 2 Shift, 3 Alt, 5 Ctrl; 0 none
};

const Sequence kSequences[] = {
    {kScanUp, kCursor, 'A', 0},           {kScanDown, kCursor, 'B', 0},
    {kScanRight, kCursor, 'C', 0},        {kScanLeft, kCursor, 'D', 0},
    {kScanHome, kTilde, 1, 0},            {kScanInsert, kTilde, 2, 0},
    {kScanDelete, kTilde, 3, 0},          {kScanEnd, kTilde, 4, 0},
    {kScanPageUp, kTilde, 5, 0},          {kScanPageDown, kTilde, 6, 0},
    {kScanF1, kSs3, 'P', 0},              {kScanF1 + 1, kSs3, 'Q', 0},
    {kScanF1 + 2, kSs3, 'R', 0},          {kScanF1 + 3, kSs3, 'S', 0},
    {kScanF1 + 4, kTilde, 15, 0},         {kScanF1 + 5, kTilde, 17, 0},
    {kScanF1 + 6, kTilde, 18, 0},         {kScanF1 + 7, kTilde, 19, 0},
    {kScanF1 + 8, kTilde, 20, 0},         {kScanF10, kTilde, 21, 0},
    {kScanF11, kTilde, 23, 0},            {kScanF12, kTilde, 24, 0},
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

}  // namespace

int KeySequence(uint8_t scan, bool cursorApplication, uint8_t* out) {
    for (const Sequence& s : kSequences) {
        if (s.scan != scan) continue;
        if (s.kind == kByte) {
            out[0] = s.code;
            return 1;
        }
        int n = 0;
        out[n++] = 27;
        bool ss3 = s.kind == kSs3 || (s.kind == kCursor && cursorApplication);
        out[n++] = ss3 ? 'O' : '[';
        if (s.kind == kTilde) n += putNumber(s.code, out + n);
        if (s.kind == kLetter) out[n++] = '1';
        if (s.modifier != 0) {
            out[n++] = ';';
            out[n++] = static_cast<uint8_t>('0' + s.modifier);
        }
        out[n++] = s.kind == kTilde ? '~' : s.code;
        return n;
    }
    return 0;
}

int KeypadSequence(uint8_t ch, uint8_t* out) {
    for (const KeypadKey& k : kKeypad) {
        if (k.ch != ch) continue;
        out[0] = 27;
        out[1] = 'O';
        out[2] = k.letter;
        return 3;
    }
    return 0;
}
