// The copy of the remote screen: a table of lines over a pool of cells sized
// for the screen area of the buffer block.  Scrolling rotates table entries;
// text never moves between lines.
#include <cstring>

#include "core/settings.h"
#include "machine/console.h"
#include "platform/platform.h"
#include "platform/unicode.h"
#include "screen/screen.h"
#include "screen/terminal.h"

namespace ScreenBuffer {

int lines = 0;
int hidden = 0;
int row = 0;
int col = 0;
Pen erasePen;

namespace {
// The characters joined to cells (a cell's marks name a slot).
JoinedPool<2048> Joins;
}  // namespace
bool wideWritten = false;

namespace {

constexpr int kMaxLines = 500;
constexpr int kMaxRows = 100;
constexpr int kMaxColumns = 255;
// Enough cells for the largest screen area the buffer block gives (7/10 of
// 64 KiB), at any width.
constexpr int kPoolCells = 65536;

Cell Pool[kPoolCells];
// Table entry -> line of the pool; and whether that pool line was written.
// The table is a ring: entry i is slot First + i, so that a scroll of the
// whole table (every line of a full screen going up) only moves First.
int LineTable[kMaxLines];
int First = 0;
bool Written[kMaxLines];

int& entry(int i) {
    int slot = First + i;
    return LineTable[slot >= lines ? slot - lines : slot];
}

Cell* lineCells(int line) { return Pool + line * Settings.columns; }

Cell emptyCell() { return Cell{0, 0, erasePen.bg, 0}; }

void clearLine(int line) {
    Cell* cells = lineCells(line);
    Cell empty = emptyCell();
    for (int c = 0; c < Settings.columns; ++c) cells[c] = empty;
    Written[line] = true;
}

// The table range a scroll of rows top..bottom works on.  With top 0 the
// hidden lines above the screen take part.
int firstEntry(int top) { return top > 0 ? top + hidden : 0; }

bool blank(const Cell& c) { return c.ch == 0 && c.attr == 0 && c.bg == 0; }

}  // namespace

Cell* rowCells(int screenRow) {
    if (covering) noteChanged(screenRow);
    return lineCells(entry(screenRow + hidden));
}
bool rowWritten(int screenRow) { return Written[entry(screenRow + hidden)]; }
void markWritten(int screenRow) {
    int line = entry(screenRow + hidden);
    if (covering) noteChanged(screenRow);
    if (!Written[line]) clearLine(line);
}
void markNeverWritten(int screenRow) {
    if (covering) noteChanged(screenRow);
    Written[entry(screenRow + hidden)] = false;
}

void placeCursor() { Screen::moveTo(row, col); }

void putCodePoint(uint32_t ch) {
    char bytes[4];
    size_t n = Utf8::encode(ch, bytes);
    Console::write(reinterpret_cast<const uint8_t*>(bytes), static_cast<int>(n));
}

void putCell(const Cell& cell) {
    const Pen pen{cell.attr, cell.fg, cell.bg};
    if (!Screen::penInUse(pen)) Screen::setPen(pen);
    uint32_t ch = cell.ch;
    if (ch == 0) {
        Console::put(' ');
    } else if (ch < 0x80 || Platform::characterSet() != Platform::kUtf8) {
        Console::put(static_cast<uint8_t>(ch));
    } else {
        putCodePoint(ch);
    }
    if (cell.marks == 0) return;
    if (const Joined* j = joined(cell)) {
        for (int i = 0; i < j->count; ++i) putCodePoint(j->cp[i]);
    }
}

const Joined* joined(const Cell& cell) { return Joins.find(cell.marks, cell.ch); }

bool joinBefore(uint32_t ch, int width) {
    int c = Terminal::pendingWrap ? col : col - 1;
    if (c < 0) return width == 0;
    markWritten(row);
    Cell* cells = rowCells(row);
    if (c > 0 && (cells[c].attr & kWideTail) != 0) --c;
    if (c < 0) return width == 0;
    Cell& before = cells[c];
    const int beforeWidth = (before.attr & kWide) != 0 ? 2 : 1;
    const uint32_t base = before.ch == 0 ? ' ' : before.ch;
    const Utf8::Join join = Utf8::joins(ch, width, base, beforeWidth, Joins.last(before.marks, before.ch));
    if (join == Utf8::kNoJoin) return false;
    if (join == Utf8::kJoinWide) {
        if (Terminal::pendingWrap || c + 1 > Settings.columns - 1) return false;
        cutWide(row, c + 1, 1);
        before.attr = static_cast<uint16_t>(before.attr | kWide);
        cells[c + 1] = Cell{0, before.fg, before.bg, kWideTail};
        wideWritten = true;
        if (c + 2 <= Settings.columns - 1) {
            col = c + 2;
        } else {
            col = Settings.columns - 1;
            Terminal::pendingWrap = Terminal::autoWrap;
        }
    }
    before.ch = base;
    before.marks = Joins.join(before.marks, base, ch);
    // The console joins it to its own cell the same way.
    putCodePoint(ch);
    return true;
}

void fixWide(int screenRow) { WideCells::fix(rowCells(screenRow), Settings.columns, 0); }

void cutWide(int screenRow, int column, int width) {
    WideCells::cut(rowCells(screenRow), Settings.columns, column, width, 0);
}

namespace {
unsigned areaSize = 0;
}  // namespace

// The line table for the screen's size, every line never written.
void layOutLines() {
    lines = static_cast<int>(areaSize / Settings.columns);
    if (lines > kMaxLines) lines = kMaxLines;
    if (lines * Settings.columns > kPoolCells) lines = kPoolCells / Settings.columns;
    // A wide screen on a small screen area still has its rows and one more.
    if (lines < Settings.rows + 1) lines = Settings.rows + 1;
    hidden = lines - Settings.rows;
    // Emptied first so that no stale cell can ever reach the console.
    memset(static_cast<void*>(Pool), 0, sizeof Pool);
    wideWritten = false;
    First = 0;
    for (int i = 0; i < lines; ++i) {
        LineTable[i] = i;
        Written[i] = false;
    }
}

// ---- the alternate screen ----

namespace {

// The main screen's rows while the alternate screen is in use.
Cell SavedMain[kMaxRows][kMaxColumns];
bool SavedWritten[kMaxRows];
int SavedRows = 0;
int SavedColumns = 0;

}  // namespace

bool alternate = false;

void enterAlternate() {
    if (alternate) return;
    alternate = true;
    SavedRows = Settings.rows;
    SavedColumns = Settings.columns;
    for (int r = 0; r < SavedRows; ++r) {
        SavedWritten[r] = rowWritten(r);
        memcpy(SavedMain[r], rowCells(r), sizeof(Cell) * SavedColumns);
    }
    // The alternate screen starts empty, in the default background.
    for (int r = 0; r <= Settings.statusRow; ++r) {
        markWritten(r);
        Cell* cells = rowCells(r);
        for (int c = 0; c < Settings.columns; ++c) cells[c] = Cell{0, 0, 0, 0};
    }
    repaintUncovered();
}

void leaveAlternate() {
    if (!alternate) return;
    alternate = false;
    // After a change of size what still fits comes back.
    const int rows = SavedRows < Settings.rows ? SavedRows : Settings.rows;
    const int width = SavedColumns < Settings.columns ? SavedColumns : Settings.columns;
    for (int r = 0; r <= Settings.statusRow; ++r) {
        if (r >= rows || !SavedWritten[r]) {
            markNeverWritten(r);
            continue;
        }
        markWritten(r);
        Cell* cells = rowCells(r);
        memcpy(cells, SavedMain[r], sizeof(Cell) * width);
        for (int c = width; c < Settings.columns; ++c) cells[c] = Cell{0, 0, 0, 0};
        fixWide(r);
    }
    wideWritten = true;  // the rows brought back may hold halves
    repaintUncovered();
}

// Every row but those the program's own drawing covers.
void repaintUncovered() { repaint(coveredRows, Settings.statusRow); }

void setAreaSize(unsigned size) { areaSize = size; }

void reset() {
    alternate = false;
    // The screen is cleared on the console too: nothing covers it.
    covering = false;
    Console::quiet = false;
    setCoveredRows(0);
    erasePen = Pen{};
    layOutLines();
    Terminal::reset();
    clear();
}

void followConsoleSize() {
    int rows = Settings.rows;
    int columns = Settings.columns;
    Platform::consoleSize(&rows, &columns);
    if (rows == Settings.rows && columns == Settings.columns) return;
    handOnWaiting();
    // The rows kept: the cursor's row stays on the screen.
    static Cell Kept[kMaxRows][kMaxColumns];
    static bool KeptWritten[kMaxRows];
    int first = row >= rows ? row - rows + 1 : 0;
    int count = Settings.rows - first < rows ? Settings.rows - first : rows;
    int width = columns < Settings.columns ? columns : Settings.columns;
    for (int r = 0; r < count; ++r) {
        KeptWritten[r] = rowWritten(first + r);
        memcpy(Kept[r], rowCells(first + r), sizeof(Cell) * width);
    }
    Settings.rows = static_cast<uint16_t>(rows);
    Settings.columns = static_cast<uint16_t>(columns);
    Settings.statusRow = static_cast<uint16_t>(rows - 1);
    const bool wide = wideWritten;  // the kept rows may hold two-column characters
    layOutLines();
    wideWritten = wide;
    for (int r = 0; r < count; ++r) {
        if (!KeptWritten[r]) continue;
        markWritten(r);
        memcpy(rowCells(r), Kept[r], sizeof(Cell) * width);
        fixWide(r);
    }
    row -= first;
    if (col >= columns) col = columns - 1;
    Terminal::scrollTop = 0;
    Terminal::scrollBottom = Settings.statusRow;
    Terminal::pendingWrap = false;
    // A report held on top (the end of a transfer seen through a resize)
    // stays for its life; the rows below it take the new size now.
    int kept = MessageLine::shown ? MessageLine::keptRows : 0;
    if (kept <= 0) MessageLine::shown = false;
    repaint(kept > 0 ? kept : 0, Settings.statusRow);
}

void clear() {
    for (int r = 0; r <= Settings.statusRow; ++r) eraseLine(r, 0);
    row = Settings.statusRow;
    col = 0;
    Terminal::scrollTop = 0;
    Terminal::scrollBottom = Settings.statusRow;
}

void repaintRow(int r) {
    Screen::moveTo(r, 0);
    const Cell* cells = lineCells(entry(r + hidden));
    int end = 0;
    if (rowWritten(r)) {
        end = Settings.columns;
        while (end > 0 && blank(cells[end - 1])) --end;
    }
    for (int c = 0; c < end; ++c) {
        if ((cells[c].attr & kWideTail) == 0) putCell(cells[c]);
    }
    if (end < Settings.columns) {
        // The console may hold a pending wrap after a full row; a move
        // ends it before the erase.
        if (end > 0) Screen::moveTo(r, end);
        Screen::eraseToEnd();
    }
}

void repaint(int first, int last) {
    // Rows repainted from the copy are no longer covered; the emulator's
    // own repaints in a covered run change nothing of that.
    if (!covering && first < coveredRows && last >= coveredRows - 1) setCoveredRows(first);
    for (int r = first; r <= last; ++r) repaintRow(r);
    placeCursor();
}

void eraseLine(int screenRow, int column) {
    Screen::moveTo(screenRow, column);
    Screen::setPen(Pen{0, 0, erasePen.bg});
    Screen::eraseToEnd();
    if (!rowWritten(screenRow)) clearLine(entry(screenRow + hidden));
    Cell* cells = rowCells(screenRow);
    Cell empty = emptyCell();
    for (int c = column; c < Settings.columns; ++c) cells[c] = empty;
    fixWide(screenRow);
}

void scrollUp(int top, int bottom, int emit) {
    if (covering) noteScrolled(top, bottom, emit == 0);
    if (emit == 1) {
        Screen::moveTo(top, 0);
        Screen::setPen(Pen{0, 0, erasePen.bg});
        Screen::deleteLine();
        if (bottom < Settings.statusRow) {
            Screen::moveTo(bottom, 0);
            Screen::setPen(Pen{0, 0, erasePen.bg});
            Screen::insertLine();
        }
    }
    int first = firstEntry(top);
    int end = bottom + hidden;
    if (end < first) return;
    // A one-row range has nothing to rotate; its line is still emptied, as
    // the console's delete and insert line leave that row empty.
    int line = entry(first);
    if (first == 0 && end == lines - 1) {
        First = First + 1 == lines ? 0 : First + 1;  // the first entry is now the last
    } else {
        for (int i = first; i < end; ++i) entry(i) = entry(i + 1);
        entry(end) = line;
    }
    clearLine(line);
}

void scrollDown(int top, int bottom) {
    if (covering) noteScrolled(top, bottom, false);
    if (bottom < Settings.statusRow) {
        Screen::moveTo(bottom, 0);
        Screen::setPen(Pen{0, 0, erasePen.bg});
        Screen::deleteLine();
    }
    Screen::moveTo(top, 0);
    Screen::setPen(Pen{0, 0, erasePen.bg});
    Screen::insertLine();
    int first = firstEntry(top);
    int end = bottom + hidden;
    if (end < first) return;
    int line = entry(end);
    for (int i = end; i > first; --i) entry(i) = entry(i - 1);
    entry(first) = line;
    clearLine(line);
}

void deleteChar(int screenRow, int column) {
    Cell* cells = rowCells(screenRow);
    for (int i = column; i <= Settings.columns - 2; ++i) cells[i] = cells[i + 1];
    cells[Settings.columns - 1] = emptyCell();
    fixWide(screenRow);
}

void insertChar(int screenRow, int column) {
    Cell* cells = rowCells(screenRow);
    for (int i = Settings.columns - 1; i > column; --i) cells[i] = cells[i - 1];
    cells[column] = emptyCell();
    fixWide(screenRow);
}

void padToCursor() {
    if (col == 0) return;
    // Text is about to be written into a line that was never written (one
    // brought back from above the screen): from now on it is a written,
    // empty line, or the text after the cursor would never be repainted.
    markWritten(row);
    Cell* cells = rowCells(row);
    for (int i = col; i >= 0 && cells[i].ch == 0; --i) cells[i].ch = ' ';
}

}  // namespace ScreenBuffer
