// Console output and keyboard input.
#pragma once
#include <cstdint>

#include "machine/tick_clock.h"  // IdleStep

namespace Console {
// While set, output is dropped, BEL aside: the screen's copy takes the
// remote's text beneath the program's own drawing, and repaints it later.
extern bool quiet;
void put(uint8_t ch);
// count bytes, as put would write them one by one.
void write(const uint8_t* bytes, int count);
void print(const char* text);
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A text that came from the line or the disk, with every control byte
// (0-31 and DEL) made visible as a caret and a character (ESC as ^[, LF as
// ^J, DEL as ^?), and every C1 control of the character set in use (bytes
// 128-159 in Latin-1, U+0080-U+009F in UTF-8) as M- and its caret form (CSI
// as M-^[), so that neither the console nor the host terminal takes it for
// its own controls.
// dest holds size bytes; what does not fit is cut.  Returns dest.
const char* makeVisible(char* dest, unsigned size, const char* text);
// Where the console cursor is (row and column from 0).
void cursor(int* row, int* col);
// Key code, 0 when none; extended keys as scan code + 128.
int readKey();
// Gives back the key readKey just returned: the next readKey returns it
// again, with the same lastKey fields (0 forgets a key given back).
void unreadKey(int key);
// The last key readKey returned was an extended key (its code is the scan
// code + 128, not a typed byte of that value), and its scan code.
extern bool lastKeyExtended;
extern uint8_t lastScanCode;
// The last key came from the numeric keypad.
extern bool lastKeyKeypad;
}  // namespace Console

// ReceiveRing::fill, then Console::readKey.
int PollInput();
