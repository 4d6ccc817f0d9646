// The copy of the remote screen: a table of lines over the screen area of
// the buffer block.  Scrolling rotates table entries; text never moves
// between lines.
#include <cstring>

#include "core/settings.h"
#include "core/startup.h"
#include "machine/console.h"
#include "screen/screen.h"
#include "screen/terminal.h"

namespace ScreenBuffer {

int lines = 0;
int hidden = 0;
int row = 0;
int col = 0;

namespace {

constexpr int kMaxLines = 500;
constexpr uint8_t kNeverWritten = 255;

uint8_t* LineTable[kMaxLines];

uint8_t* entry(int index) { return LineTable[index]; }

void clearLine(uint8_t* line) { memset(line, 0, Settings.columns); }

// The table range a scroll of rows top..bottom works on.  With top 0 the
// hidden lines above the screen take part.
int firstEntry(int top) { return top > 0 ? top + hidden : 0; }

}  // namespace

uint8_t* rowCells(int screenRow) { return entry(screenRow + hidden); }

void placeCursor() { Screen::moveTo(row, col); }

void reset() {
    lines = static_cast<int>(BufferBlock::screenAreaSize / Settings.columns);
    if (lines > kMaxLines) lines = kMaxLines;
    hidden = lines - Settings.rows;
    // Zeroed first so that no stale memory can ever reach the console.
    memset(BufferBlock::screenArea, 0, BufferBlock::screenAreaSize);
    for (int i = 0; i < lines; ++i) {
        LineTable[i] = BufferBlock::screenArea + i * Settings.columns;
        LineTable[i][0] = kNeverWritten;
    }
    Terminal::reset();
    clear();
}

void clear() {
    for (int r = 0; r <= Settings.statusRow; ++r) eraseLine(r, 0);
    row = Settings.statusRow;
    col = 0;
    Terminal::scrollTop = 0;
    Terminal::scrollBottom = Settings.statusRow;
}

void repaint(int first, int last) {
    for (int r = first; r <= last; ++r) {
        Screen::moveTo(r, 0);
        // The bottom-right cell is never written, so the console never scrolls.
        int limit = r == Settings.statusRow ? Settings.columns - 1 : Settings.columns;
        const uint8_t* cells = rowCells(r);
        int printed = 0;
        if (cells[0] != kNeverWritten) {
            while (printed < limit && cells[printed] != 0) Console::put(cells[printed++]);
        }
        if (printed < limit) Screen::eraseToEnd();
    }
    placeCursor();
}

void eraseLine(int screenRow, int column) {
    Screen::moveTo(screenRow, column);
    Screen::eraseToEnd();
    memset(rowCells(screenRow) + column, 0, Settings.columns - column);
}

void scrollUp(int top, int bottom, int emit) {
    if (emit == 1) {
        Screen::moveTo(top, 0);
        Screen::deleteLine();
        if (bottom < Settings.statusRow) {
            Screen::moveTo(bottom, 0);
            Screen::insertLine();
        }
    }
    int first = firstEntry(top);
    int end = bottom + hidden;
    if (end < first) return;
    // A one-row range has nothing to rotate; its line is still emptied, as
    // the console's delete and insert line leave that row empty.
    uint8_t* line = LineTable[first];
    for (int i = first; i < end; ++i) LineTable[i] = LineTable[i + 1];
    LineTable[end] = line;
    clearLine(line);
}

void scrollDown(int top, int bottom) {
    if (bottom < Settings.statusRow) {
        Screen::moveTo(bottom, 0);
        Screen::deleteLine();
    }
    Screen::moveTo(top, 0);
    Screen::insertLine();
    int first = firstEntry(top);
    int end = bottom + hidden;
    if (end < first) return;
    uint8_t* line = LineTable[end];
    for (int i = end; i > first; --i) LineTable[i] = LineTable[i - 1];
    LineTable[first] = line;
    clearLine(line);
}

void deleteChar(int screenRow, int column) {
    uint8_t* cells = rowCells(screenRow);
    for (int i = column; i <= Settings.columns - 2; ++i) {
        cells[i] = cells[i + 1];
        if (cells[i] == 0) return;
    }
    cells[Settings.columns - 1] = 0;
}

void padToCursor() {
    if (col == 0) return;
    uint8_t* cells = rowCells(row);
    // Text is about to be written into a line that was never written (one
    // brought back from above the screen): from now on it is a written,
    // empty line, or the text after the cursor would never be repainted.
    if (cells[0] == kNeverWritten) clearLine(cells);
    for (int i = col; i >= 0 && cells[i] == 0; --i) cells[i] = ' ';
}

}  // namespace ScreenBuffer
