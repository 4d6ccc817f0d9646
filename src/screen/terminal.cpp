// The state of the emulation: cursor, margins, modes, pen, character sets
// and tab stops, the control characters and the writing of characters, kept
// in step on the console and in the ScreenBuffer.
#include "screen/terminal.h"

#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "platform/platform.h"
#include "platform/unicode.h"
#include "screen/screen.h"

namespace Terminal {

int scrollTop = 0;
int scrollBottom = 23;
bool autoWrap = true;
bool originMode = false;
bool insertMode = false;
bool newLineMode = false;
bool vt52 = false;
bool pendingWrap = false;
bool cursorKeysApplication = false;
bool keypadApplication = false;
Pen pen;
uint8_t charsets[2] = {'B', 'B'};
int shift = 0;

namespace {

constexpr uint16_t kTypeFilter = 1;
constexpr uint16_t kTypeVt102 = 2;
constexpr int kMaxColumns = 256;

bool tabStops[kMaxColumns];
// The graphic character written last, for REP; 0 once anything else came.
uint32_t lastGraphic = 0;

int lastColumn() { return Settings.columns - 1; }

bool fullScreenRegion() { return scrollTop == 0 && scrollBottom == Settings.statusRow; }

void defaultTabStops() {
    for (int c = 0; c < kMaxColumns; ++c) tabStops[c] = c > 0 && c % 8 == 0;
}

// The console scrolls its whole screen up by one row, as an LF at its last
// row makes it do.  (Beneath the program's own drawing the console is left
// alone: the copy scrolls, and its uncovered rows are repainted after.)
// Returns the number of top rows left in place.
int consoleScrollUp() {
    // The alternate screen's lines are not for the host's scrollback: the
    // console deletes the top row instead of scrolling its screen.
    if (!ScreenBuffer::alternate) {
        Console::put('\n');
        return 0;
    }
    Screen::moveTo(0, 0);
    Screen::deleteLine();
    ScreenBuffer::placeCursor();
    return 0;
}

// The region scrolls up by one line.  The console scrolls a full screen by
// itself (after an LF at the last row); a smaller region is scrolled on the
// console with delete and insert line.
void scrollRegionUp() {
    if (fullScreenRegion()) {
        ScreenBuffer::scrollUp(scrollTop, scrollBottom, 0);
    } else {
        ScreenBuffer::scrollUp(scrollTop, scrollBottom, 1);
        ScreenBuffer::placeCursor();
    }
}

// The plain types wrap at once, as the design's console did: the cursor
// goes to the next row as soon as the last column is written.  The console
// waits for the next character, so the wrap is made explicit on it.
void wrapAtOnce() {
    ScreenBuffer::col = 0;
    bool belowRegion = ScreenBuffer::row > scrollBottom;
    Console::put('\r');
    if (++ScreenBuffer::row > scrollBottom) {
        if (!belowRegion) {
            ScreenBuffer::row = scrollBottom;
            if (scrollBottom != Settings.statusRow) {
                scrollRegionUp();
            } else {
                int kept = consoleScrollUp();
                ScreenBuffer::scrollUp(scrollTop, scrollBottom, 0);
                // The console scrolled its whole screen: the rows above the
                // region go back in place.
                if (scrollTop > kept) ScreenBuffer::repaint(kept, scrollTop - 1);
            }
        } else if (ScreenBuffer::row > Settings.statusRow) {
            ScreenBuffer::row = Settings.statusRow;
            consoleScrollUp();
            ScreenBuffer::scrollUp(0, Settings.statusRow, 0);
        }
    }
    ScreenBuffer::placeCursor();
}

// The design's printing for None, Filter and Monitor.  A two-column
// character (UTF-8) that does not fit before the edge goes to the next row
// with automatic wrap, and is dropped without.
void putPlain(uint32_t ch) {
    int width = Platform::characterSet() == Platform::kUtf8 ? Utf8::width(ch) : 1;
    if (width == 0) return;
    if (width == 2 && ScreenBuffer::col == lastColumn()) {
        if (!autoWrap) return;
        wrapAtOnce();
    }
    ScreenBuffer::markWritten(ScreenBuffer::row);
    ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(ScreenBuffer::row);
    ScreenBuffer::Cell& cell = cells[ScreenBuffer::col];
    ScreenBuffer::cutWide(ScreenBuffer::row, ScreenBuffer::col, width);
    cell = ScreenBuffer::Cell{ch, 0, 0, width == 2 ? kWide : uint16_t{0}};
    if (width == 2) {
        cells[ScreenBuffer::col + 1] = ScreenBuffer::Cell{0, 0, 0, kWideTail};
        ScreenBuffer::wideWritten = true;
    }
    if (autoWrap) {
        ScreenBuffer::putCell(cell);
        ScreenBuffer::col += width;
        if (ScreenBuffer::col == Settings.columns) wrapAtOnce();
        return;
    }
    if (ScreenBuffer::row == Settings.statusRow && ScreenBuffer::col + width > lastColumn()) return;
    ScreenBuffer::putCell(cell);
    ScreenBuffer::col += width;
    if (ScreenBuffer::col >= Settings.columns) {
        ScreenBuffer::col = lastColumn();
        ScreenBuffer::placeCursor();
    }
}

// The character a designated set shows for ch, and whether it is drawn
// from the line-drawing set.
uint32_t mapCharset(uint32_t ch, uint16_t& attr) {
    uint8_t set = charsets[shift];
    if (set == '0' && ch >= 0x5F && ch <= 0x7E) {
        attr |= kLineDrawing;
    } else if (set == 'A' && ch == '#') {
        // The pound sign: U+00A3, which is also its Latin-1 byte.
        return Platform::characterSet() == Platform::kCp437 ? 0x9C : 0xA3;
    }
    return ch;
}

// The deferred wrap: the character after one in the last column starts the
// next line.
void wrapNow() {
    pendingWrap = false;
    Console::put('\r');
    ScreenBuffer::col = 0;
    lineFeed();
}

// Most of what comes is plain ASCII in the middle of a row: one cell and
// one byte to the console, none of the edge cases.  False when the general
// way is needed.
bool putAsciiFast(uint32_t ch) {
    if (ch < 32 || ch >= 127 || pendingWrap || insertMode || charsets[shift] != 'B') return false;
    const int col = ScreenBuffer::col;
    if (col >= lastColumn()) return false;
    const int row = ScreenBuffer::row;
    ScreenBuffer::markWritten(row);
    ScreenBuffer::Cell& cell = ScreenBuffer::rowCells(row)[col];
    if (ScreenBuffer::wideWritten && (cell.attr & (kWide | kWideTail)) != 0) return false;
    cell = ScreenBuffer::Cell{ch, pen.fg, pen.bg, pen.attr};
    const Pen look{pen.attr, pen.fg, pen.bg};
    if (!Screen::penInUse(look)) Screen::setPen(look);
    Console::put(static_cast<uint8_t>(ch));
    ScreenBuffer::col = col + 1;
    lastGraphic = ch;
    return true;
}

bool printableAscii(uint8_t ch) { return ch >= 32 && ch < 127; }

void putVt102(uint32_t ch) {
    if (putAsciiFast(ch)) return;
    if (ch == 127) return;
    int width = ch < 0x300 || Platform::characterSet() != Platform::kUtf8 ? 1 : Utf8::width(ch);
    // Marks, the parts of joined emoji and flags go with the cell before.
    if (ch >= 0x300 && (width != 1 || Utf8::regionalIndicator(ch)) && Platform::characterSet() == Platform::kUtf8 &&
        ScreenBuffer::joinBefore(ch, width)) {
        lastGraphic = 0;
        return;
    }
    if (width == 0) return;
    if (pendingWrap && autoWrap) wrapNow();
    pendingWrap = false;
    if (width == 2 && ScreenBuffer::col == lastColumn()) {
        if (!autoWrap) return;
        wrapNow();
    }
    const int row = ScreenBuffer::row;
    const int col = ScreenBuffer::col;
    lastGraphic = ch;
    uint16_t attr = pen.attr;
    ch = mapCharset(ch, attr);
    if (width == 2) attr |= kWide;
    if (insertMode) {
        for (int i = 0; i < width; ++i) ScreenBuffer::insertChar(row, col);
    }
    ScreenBuffer::markWritten(row);
    ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(row);
    ScreenBuffer::cutWide(row, col, width);
    cells[col] = ScreenBuffer::Cell{ch, pen.fg, pen.bg, attr};
    if (width == 2) {
        cells[col + 1] = ScreenBuffer::Cell{0, pen.fg, pen.bg, kWideTail};
        ScreenBuffer::wideWritten = true;
    }
    if (insertMode) {
        ScreenBuffer::repaint(row, row);
    } else {
        ScreenBuffer::putCell(cells[col]);
    }
    if (col + width <= lastColumn()) {
        ScreenBuffer::col = col + width;
        if (insertMode) ScreenBuffer::placeCursor();
        return;
    }
    ScreenBuffer::col = lastColumn();
    pendingWrap = autoWrap;
    // Without automatic wrap the console must not wrap either: its cursor
    // goes back onto the last column.
    if (!autoWrap || insertMode) ScreenBuffer::placeCursor();
}

void tab() {
    pendingWrap = false;
    int c = ScreenBuffer::col + 1;
    while (c < lastColumn() && !tabStops[c]) ++c;
    if (c > lastColumn()) c = lastColumn();
    ScreenBuffer::col = c;
    ScreenBuffer::placeCursor();
}

// The design's tab: blanks up to the next multiple of 8.
void tabPlain() {
    // The blanks overwrite; a tab that cannot move (automatic wrap off at
    // the last column) ends there.
    int before;
    do {
        before = ScreenBuffer::col;
        putPlain(' ');
    } while (ScreenBuffer::col % 8 != 0 && ScreenBuffer::col != before);
}

void backspacePlain() {
    if (ScreenBuffer::col > 0) {
        --ScreenBuffer::col;
        Console::put('\b');
    } else if (ScreenBuffer::row > 0) {
        // A jump to the end of the row above: like after a cursor sequence,
        // text written there must survive a repaint.
        --ScreenBuffer::row;
        ScreenBuffer::col = lastColumn();
        ScreenBuffer::padToCursor();
        ScreenBuffer::placeCursor();
    }
}

void backspace() {
    pendingWrap = false;
    if (ScreenBuffer::col == 0) return;
    --ScreenBuffer::col;
    Console::put('\b');
}

void controlVt102(uint8_t ch) {
    // ESC may start a REP; the sequence it starts decides.
    if (ch != 27) lastGraphic = 0;
    switch (ch) {
    case '\r':
        pendingWrap = false;
        Console::put('\r');
        ScreenBuffer::col = 0;
        return;
    case '\n':
    case '\v':
    case '\f':
        if (newLineMode) control('\r');
        lineFeed();
        return;
    case '\t':
        tab();
        return;
    case '\b':
        backspace();
        return;
    case '\a':
        Console::put('\a');
        return;
    case 14:
        shift = 1;
        return;
    case 15:
        shift = 0;
        return;
    case 27:
        state = kEscape;
        return;
    case 24:
    case 26:
        state = kText;
        return;
    default:
        // NUL, ENQ, XON, XOFF and the other controls: nothing to show.
        return;
    }
}

}  // namespace

bool isVt102() { return Settings.terminalType == kTypeVt102; }

void answer(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) CommPort::send(static_cast<uint8_t>(*p));
}

void moveCursor(int row, int col) {
    pendingWrap = false;
    if (row < 0) row = 0;
    if (row > Settings.statusRow) row = Settings.statusRow;
    if (col < 0) col = 0;
    if (col > lastColumn()) col = lastColumn();
    ScreenBuffer::row = row;
    ScreenBuffer::col = col;
}

void reset() {
    resetHostModes();
    autoWrap = true;
    originMode = false;
    insertMode = false;
    newLineMode = false;
    vt52 = false;
    pendingWrap = false;
    cursorKeysApplication = false;
    keypadApplication = false;
    pen = Pen{};
    ScreenBuffer::erasePen = Pen{};
    charsets[0] = charsets[1] = 'B';
    shift = 0;
    defaultTabStops();
    lastGraphic = 0;
    resetParser();
}

void putPrintable(uint8_t ch) { putCharacter(ch); }

int putUtf8Run(const uint8_t* bytes, int count) {
    if (count <= 0 || pendingWrap || insertMode || charsets[shift] != 'B') return 0;
    const int row = ScreenBuffer::row;
    const int last = lastColumn();
    int col = ScreenBuffer::col;
    ScreenBuffer::Cell* cells = nullptr;
    uint32_t lastWritten = 0;
    int i = 0;
    while (i < count) {
        uint32_t ch = 0;
        const int length = Utf8::decodeWhole(bytes + i, count - i, &ch);
        if (length == 0 || ch < 32 || ch == 127 || (ch >= 0x80 && ch < 0xA0)) break;
        const int width = ch < 0x300 ? 1 : Utf8::width(ch);
        // What reaches the last column, and what may join the cell before
        // (combining marks, a wide character after a joiner), go the
        // general way.
        if (width == 0 || col + width > last) break;
        if (i == 0 && width == 2 && col > 0) {
            const ScreenBuffer::Cell* row0 = ScreenBuffer::rowCells(row);
            const ScreenBuffer::Cell& before = row0[(row0[col - 1].attr & kWideTail) != 0 && col > 1 ? col - 2 : col - 1];
            if (before.marks != 0) break;
        }
        if (cells == nullptr) {
            ScreenBuffer::markWritten(row);
            cells = ScreenBuffer::rowCells(row);
        }
        if (ScreenBuffer::wideWritten && ((cells[col].attr | cells[col + width - 1].attr) & (kWide | kWideTail)) != 0)
            ScreenBuffer::cutWide(row, col, width);
        if (width == 2) {
            cells[col] = ScreenBuffer::Cell{ch, pen.fg, pen.bg, static_cast<uint16_t>(pen.attr | kWide)};
            cells[col + 1] = ScreenBuffer::Cell{0, pen.fg, pen.bg, kWideTail};
            ScreenBuffer::wideWritten = true;
        } else {
            cells[col] = ScreenBuffer::Cell{ch, pen.fg, pen.bg, pen.attr};
        }
        col += width;
        i += length;
        lastWritten = ch;
    }
    if (i == 0) return 0;
    // The console is given the bytes as received: for a whole, well-formed
    // character they are the bytes its cell would be drawn with.
    const Pen look{pen.attr, pen.fg, pen.bg};
    if (!Screen::penInUse(look)) Screen::setPen(look);
    Console::write(bytes, i);
    ScreenBuffer::col = col;
    lastGraphic = lastWritten;
    return i;
}

int putAsciiRun(const uint8_t* bytes, int count) {
    if (count <= 0 || !printableAscii(bytes[0]) || pendingWrap || insertMode || charsets[shift] != 'B')
        return 0;
    const int row = ScreenBuffer::row;
    const int col = ScreenBuffer::col;
    int room = lastColumn() - col;
    if (room <= 0) return 0;
    if (room > count) room = count;
    ScreenBuffer::markWritten(row);
    ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(row) + col;
    int n = 0;
    const bool halves = ScreenBuffer::wideWritten;
    while (n < room && printableAscii(bytes[n]) && (!halves || (cells[n].attr & (kWide | kWideTail)) == 0)) {
        cells[n] = ScreenBuffer::Cell{bytes[n], pen.fg, pen.bg, pen.attr};
        ++n;
    }
    if (n == 0) return 0;
    const Pen look{pen.attr, pen.fg, pen.bg};
    if (!Screen::penInUse(look)) Screen::setPen(look);
    Console::write(bytes, n);
    ScreenBuffer::col = col + n;
    lastGraphic = bytes[n - 1];
    return n;
}

void putCharacter(uint32_t ch) {
    if (isVt102())
        putVt102(ch);
    else
        putPlain(ch);
}

uint32_t lastPrinted() { return lastGraphic; }
void forgetLastPrinted() { lastGraphic = 0; }
bool tabStop(int col) { return col >= 0 && col < kMaxColumns && tabStops[col]; }

void setTabStop(int col, bool on) {
    if (col >= 0 && col < kMaxColumns) tabStops[col] = on;
}

void clearTabStops() {
    for (bool& stop : tabStops) stop = false;
}

void lineFeed() {
    pendingWrap = false;
    int bottom = scrollBottom;
    if (ScreenBuffer::row > bottom) {
        // Below the scrolling region the cursor moves down to the last row
        // and nothing scrolls.
        if (ScreenBuffer::row < Settings.statusRow) {
            ++ScreenBuffer::row;
            Console::put('\n');
        }
    } else if (ScreenBuffer::row + 1 > bottom) {
        if (fullScreenRegion()) {
            // The new bottom row takes the background being erased with.
            Screen::setPen(Pen{0, 0, ScreenBuffer::erasePen.bg});
            consoleScrollUp();
        }
        scrollRegionUp();
    } else {
        ++ScreenBuffer::row;
        Console::put('\n');
    }
    ScreenBuffer::padToCursor();
}

void control(uint8_t ch) {
    if (isVt102()) {
        controlVt102(ch);
        return;
    }
    switch (ch) {
    case '\r':
        Console::put('\r');
        ScreenBuffer::col = 0;
        return;
    case '\n':
    case '\v':
    case '\f':
        lineFeed();
        return;
    case '\t':
        tabPlain();
        return;
    case '\b':
        backspacePlain();
        return;
    case '\a':
        Console::put('\a');
        return;
    case 0:
        return;
    case 27:
    case 24:
        Screen::forgetPen();
        Console::put(ch);
        return;
    default:
        if (Settings.terminalType != kTypeFilter) {
            Screen::forgetPen();
            Console::put(ch);
        }
        state = kText;
        return;
    }
}

}  // namespace Terminal
