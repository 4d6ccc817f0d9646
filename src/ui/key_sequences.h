// What an extended key sends to the line in the VT102 terminal type: the
// sequences of a VT102/VT220 keyboard (xterm's for the modified keys).
#pragma once
#include <cstdint>

// The largest sequence written by KeySequence.
constexpr int kKeySequenceMax = 8;

// Writes the bytes for the key with PC scan code scan into out and returns
// how many; 0 when the key has no sequence.  cursorApplication: the remote
// set cursor-key application mode.
int KeySequence(uint8_t scan, bool cursorApplication, uint8_t* out);

// The application-mode sequence of a keypad key (its character: a digit,
// - , . + * / = or CR) into out: ESC O and a letter; 0 when it has none.
int KeypadSequence(uint8_t ch, uint8_t* out);
