// The remote's text beneath the program's own drawing: the copy takes it,
// the console shows it only where nothing covers the screen.
#include <cstring>

#include "core/settings.h"
#include "machine/console.h"
#include "platform/platform.h"
#include "screen/screen.h"

namespace ScreenBuffer {

int coveredRows = 0;
bool covering = false;

namespace {

constexpr int kMaxRows = 100;
constexpr int kMaxColumns = 255;

// Inside a covered run: the rows of the copy that changed, and the scrolls
// of the whole screen the console has not made yet.
bool Changed[kMaxRows];
int PendingScrolls = 0;
// Lines that left the top of the screen beneath the cover, not yet handed
// to the console: the most recent of the copy's lines above the screen.
// They wait there, as many as the copy keeps, and go once the cover is gone.
int LinesUnder = 0;

// The copy's row, left at the top of the screen, to the console's lines
// for the host's scrollback.
void handOn(int screenRow) {
    static Platform::ScrolledCell line[kMaxColumns];
    const Cell* cells = rowCells(screenRow);
    const bool written = rowWritten(screenRow);
    for (int c = 0; c < Settings.columns; ++c) {
        const Cell cell = written ? cells[c] : Cell{0, 0, 0, 0};
        line[c] = Platform::ScrolledCell{cell.ch == 0 ? 32u : cell.ch, cell.fg, cell.bg, cell.attr};
    }
    Platform::consoleScrolledOff(line, Settings.columns);
}

}  // namespace

void handOnWaiting() {
    // Oldest first: row -1 is the line that left the top last.
    for (int k = LinesUnder; k >= 1; --k) handOn(-k);
    LinesUnder = 0;
}

void cover(int lastRow) {
    if (lastRow > Settings.statusRow) lastRow = Settings.statusRow;
    if (lastRow + 1 > coveredRows) setCoveredRows(lastRow + 1);
}

void setCoveredRows(int rows) {
    if (rows == coveredRows) return;
    coveredRows = rows;
    Platform::consoleCover(rows);
    if (rows == 0) handOnWaiting();
}

bool beginCovered() {
    if (coveredRows <= 0 || covering) return false;
    covering = true;
    Console::quiet = true;
    memset(Changed, 0, sizeof Changed);
    PendingScrolls = 0;
    return true;
}

void noteChanged(int screenRow) {
    if (screenRow >= 0 && screenRow < kMaxRows) Changed[screenRow] = true;
}

void noteScrolled(int top, int bottom, bool lineFeed) {
    const int last = Settings.statusRow;
    if (top == 0 && bottom == last && lineFeed && !alternate) {
        // A line feed at the bottom of the whole screen: the console would
        // have scrolled its top row off.  That row is the remote's, beneath
        // the cover; it waits above the screen for the scrollback (the
        // oldest waiting goes on now when the copy is about to reuse it).
        if (LinesUnder >= hidden) {
            handOn(-LinesUnder);
            --LinesUnder;
        }
        ++LinesUnder;
    } else if (top == 0) {
        // Any other scroll from the top moves the lines above the screen:
        // those waiting go on first.
        handOnWaiting();
    }
    if (top == 0 && bottom == last && lineFeed) {
        // The console's rows below the cover move up when the run ends.
        memmove(&Changed[0], &Changed[1], sizeof Changed[0] * static_cast<size_t>(last));
        Changed[last] = true;
        ++PendingScrolls;
        return;
    }
    for (int r = top; r <= bottom && r < kMaxRows; ++r) Changed[r] = true;
}

void endCovered() {
    covering = false;
    Console::quiet = false;
    // The pen the console was last told of may not have reached it.
    Screen::forgetPen();
    const int first = coveredRows;
    const int uncovered = Settings.statusRow + 1 - first;
    // The rows below the cover move up as the copy's did; the rows that
    // come in at the bottom are among the changed ones.
    if (PendingScrolls > 0 && PendingScrolls < uncovered) {
        Screen::moveTo(first, 0);
        Screen::setPen(Pen{0, 0, erasePen.bg});
        Console::printf("\x1b[%dM", PendingScrolls);
    }
    for (int r = first; r <= Settings.statusRow; ++r) {
        if (Changed[r]) repaintRow(r);
    }
    placeCursor();
}

}  // namespace ScreenBuffer
