// The terminal emulation (VT102 subset) and the display path.
#pragma once
#include <cstdint>

namespace Terminal {
extern int state;          // 0 text, 1 after ESC, 2 inside ESC [
extern int scrollTop;
extern int scrollBottom;
extern bool autoWrap;
extern bool originMode;
// The key modes the remote sets for the keyboard: cursor keys in application
// mode (ESC [ ? 1 h / l) and the keypad in application mode (ESC = / ESC >).
extern bool cursorKeysApplication;
extern bool keypadApplication;
void reset();              // modes and parser back to their start values
void putPrintable(uint8_t ch);
void control(uint8_t ch);
void finish(uint8_t final);
void lineFeed();
int nextParam();
int hasParam();
// The display path: every character shown as text from the remote.
void show(uint8_t ch);
}  // namespace Terminal
