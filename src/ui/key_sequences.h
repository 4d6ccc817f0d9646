// What an extended key sends to the line in the VT102 terminal type: the
// sequences the terminfo entry of the TERM given to the remote names (a
// VT220's, xterm's or the Linux console's), xterm's for the modified keys,
// and a VT52's while the remote has the emulator in VT52 mode.
#pragma once
#include <cstdint>

// The largest sequence written by KeySequence.
constexpr int kKeySequenceMax = 8;

// The keyboards whose sequences differ: Home and End (VT220 Find and
// Select, xterm's cursor-mode H and F) and F1 to F5 (the Linux console's
// ESC [ [ A to E).
enum KeyFamily : char { kKeysVt220 = 'V', kKeysXterm = 'X', kKeysLinux = 'L' };

// The family of a TERM name: xterm* and linux* have their own, every other
// (vt100, vt102, vt220, screen, tmux ...) the VT220's.
KeyFamily KeyFamilyOf(const char* term);

struct KeyModes {
    KeyFamily family;
    bool cursorApplication;  // the remote set cursor-key application mode
    bool vt52;               // the remote put the emulator in VT52 mode
};

// Writes the bytes for the key with PC scan code scan into out and returns
// how many; 0 when the key has no sequence.
int KeySequence(uint8_t scan, const KeyModes& modes, uint8_t* out);

// The application-mode sequence of a keypad key (its character: a digit,
// - , . + * / = or CR) into out: ESC O and a letter (ESC ? and the letter in
// VT52 mode); 0 when it has none.
int KeypadSequence(uint8_t ch, bool vt52, uint8_t* out);
