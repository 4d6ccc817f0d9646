// Console drawing primitives, framed windows, the message line and the
// copy of the remote screen.
#pragma once
#include <cstdint>

#include "machine/tick_clock.h"
#include "platform/cell_look.h"  // the attribute bits and colours of a look

// How a character looks: the attribute bits and the two colours.
struct Pen {
    uint16_t attr = 0;
    uint32_t fg = 0;
    uint32_t bg = 0;
    bool operator==(const Pen&) const = default;
};

namespace Screen {
void init();
// The console's pen: SGR and the line-drawing shift sent only when they
// change.  Every cursor move puts the default pen back, so the program's own
// windows and messages are always drawn in the plain look.
void setPen(const Pen& pen);
// What the console is drawing with.  Unknown at start and after a remote's
// sequence reached the console unseen.
struct ConsoleLook {
    Pen pen;  // the shown attributes only
    bool graphics = false;
    bool known = false;
};
extern ConsoleLook consoleLook;
// Whether setPen(pen) would send nothing: the check on the way of every
// character, kept inline.
inline bool penInUse(const Pen& pen) {
    return consoleLook.known && (pen.attr & kShownAttributes) == consoleLook.pen.attr &&
           pen.fg == consoleLook.pen.fg && pen.bg == consoleLook.pen.bg &&
           ((pen.attr & kLineDrawing) != 0) == consoleLook.graphics;
}
void defaultPen();
// Something outside this module (a remote's sequence passed through) may
// have changed the console's pen: the next setPen sends it whole.
void forgetPen();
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
// A report that must be seen (a failure, a command's result) is held: it
// stays at least 3 s or until a key, however fast text arrives (which
// scrolls beneath it, as beneath any frame).  0 when nothing is held.
extern int keptRows;
void show(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Messages shown since start: a message is still the one shown when the
// count has not moved since.
extern unsigned long count;
void expire();
// The ticks until expire may take the message away (kNoTickLimit when none
// is shown): how long a loop that only waits may sleep.
int32_t ticksLeft();
void hold(int rows);
// A key was pressed: the report may go as the design lets it.
void release();
}  // namespace MessageLine

namespace ScreenBuffer {
// A cell of the copy: ch 0 is an empty cell; any other value is the
// character as received (a byte, or a code point in UTF-8).
struct Cell {
    uint32_t ch;
    uint32_t fg;
    uint32_t bg;
    uint16_t attr;
    uint16_t marks = 0;  // the characters joined to ch (cell_look.h), 0 when none
};
extern int lines;
extern int hidden;
extern int row;   // the terminal cursor
extern int col;
// The size of the screen area of the memory block, which sets how many
// lines the copy keeps (start-up tells it; until then only the screen's).
void setAreaSize(unsigned size);
void reset();
void clear();
void repaint(int first, int last);
void eraseLine(int row, int col);
void scrollUp(int top, int bottom, int emit);
void scrollDown(int top, int bottom);
void deleteChar(int row, int col);
void insertChar(int row, int col);
// Draws one cell on the console at its cursor, in the cell's look, with
// the characters joined to it.
void putCell(const Cell& cell);
// The characters joined to a cell's own, nullptr when none.
const Joined* joined(const Cell& cell);
// UTF-8: a character of width width (0 for a combining mark) joined to the
// cell before the terminal cursor when it goes with it (a mark, the parts
// of a joined emoji, a flag's second letter), in the copy and on the
// console; a mark with no cell before it is dropped.  True when taken.
bool joinBefore(uint32_t ch, int width);
// Whether a two-column character has been written since the cells were
// last emptied: until one is, no cell holds a half, and text need not look.
extern bool wideWritten;
// A two-column character cut in half by an edit loses both halves.
void fixWide(int row);
// The same for a write of width cells from col, told before the write: the
// other half of a character the write cuts is blanked.  Only the cells
// beside the write can hold such a half, so the row is not scanned.
void cutWide(int row, int col, int width);
void padToCursor();
// The cells of a screen row (Settings.columns of them).
Cell* rowCells(int row);
// Whether the row's line has been written since the buffer was set up
// (a line never written repaints as an empty row).
bool rowWritten(int row);
void markWritten(int row);
void markNeverWritten(int row);
// The pen erased cells take (the background of the remote's pen).
extern Pen erasePen;
// Move the console cursor to the terminal cursor.
void placeCursor();
// After the host terminal changed size: the screen takes the new size, the
// rows that fit keep their text (the cursor's row stays in view), the region
// becomes the whole screen, and everything is repainted.  Lines above the
// screen are given up.
void followConsoleSize();
// The alternate screen of full-screen programs: entering keeps the main
// screen's rows aside and starts an empty screen; leaving brings them back.
// While it is in use, the lines scrolled off its top reach no scrollback.
extern bool alternate;
void enterAlternate();
void leaveAlternate();
// Repaints every row but those the program's own drawing covers.
void repaintUncovered();

// The program's own drawing over the top of the screen (a frame, window,
// menu or message): rows 0 to coveredRows - 1, until a repaint of those rows
// takes it away.  While it stands, what the remote writes there goes to the
// copy only, and a scroll moves the remote's rows beneath it, never it.
extern int coveredRows;
void cover(int lastRow);
void setCoveredRows(int rows);
// The remote's text arriving while something covers the screen: between
// beginCovered and endCovered the emulator changes the copy alone (the
// console is left as it is, BEL aside), then the rows it changed are
// repainted where nothing covers them, and each line that left the top of
// the screen is handed to the console for the host's scrollback.
// beginCovered is false when nothing covers (or a covered run is already
// going on), and endCovered is then not called.
bool beginCovered();
void endCovered();
// Inside a covered run: the copy's row changed, or its rows scrolled.
extern bool covering;
void noteChanged(int row);
// lineFeed: a line feed scrolled the whole screen, whose top row leaves it.
void noteScrolled(int top, int bottom, bool lineFeed);
// One row from the copy, without the cursor put back.
void repaintRow(int row);
// The lines that left the top beneath the cover go to the console now
// (before the copy's lines are laid out anew, and when the cover is gone).
void handOnWaiting();
}  // namespace ScreenBuffer
