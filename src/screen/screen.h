// Console drawing primitives, framed windows, the message line and the
// copy of the remote screen.
#pragma once
#include <cstdint>
#include "machine/tick_clock.h"

namespace Screen {
void init();
void moveTo(int row, int col);
void eraseToEnd();
void insertLine();
void deleteLine();
void graphicsOn();
void graphicsOff();
void drawFrame(int top, int left, int bottom, int right);
void drawSides(int row, int left, int right);
void scrollWindow(int top, int bottom);
void openWindow(int top, int bottom);
}  // namespace Screen

namespace MessageLine {
extern bool shown;
extern Ticker age;
void show(const char* format, ...) __attribute__((format(printf, 1, 2)));
void expire();
}  // namespace MessageLine

namespace ScreenBuffer {
extern int lines;
extern int hidden;
extern int row;   // the terminal cursor
extern int col;
void reset();
void clear();
void repaint(int first, int last);
void eraseLine(int row, int col);
void scrollUp(int top, int bottom, int emit);
void scrollDown(int top, int bottom);
void deleteChar(int row, int col);
void padToCursor();
// The cells of a screen row (Settings.columns bytes).
uint8_t* rowCells(int row);
// Move the console cursor to the terminal cursor.
void placeCursor();
}  // namespace ScreenBuffer
