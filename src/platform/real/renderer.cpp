// The renderer: console model cells -> host terminal bytes.
#include "platform/real/renderer.h"

#include <cstdio>
#include <cstring>

#include "platform/console_model.h"
#include "platform/unicode.h"

namespace Renderer {

namespace {

using ConsoleModel::Cell;
using ConsoleModel::kMaxColumns;
using ConsoleModel::kMaxRows;

// The model's size, which follows the host terminal's.
int modelRows() { return ConsoleModel::rows(); }
int modelColumns() { return ConsoleModel::columns(); }

// Concealed cells are drawn as blanks: the host is never asked to hide.
constexpr uint16_t kHostAttributes = kShownAttributes & ~kConcealed;
constexpr unsigned long kMaxBellsPerDraw = 3;
// Room kept free at the end of the buffer for the cursor and mode sequences.
constexpr size_t kReserve = 64;
// The most one cell can take: a cursor move, an SGR with two true colours,
// a character set switch, a glyph and its filler.
constexpr size_t kMaxCellBytes = 80 + 4 * kJoinedMost;
// Host::col after a write into the host's last column: the host waits to
// wrap, so only a CR or a cursor move says where the next character goes.
constexpr int kPendingWrap = 1 << 20;

// What the host terminal shows, and what it was told.
struct Shown {
    Cell cells[kMaxRows][kMaxColumns];
    // The host's rows in order: a scroll moves these, not the cells.
    Cell* rows[kMaxRows];
    unsigned long versions[kMaxRows];
    // For each host row: 1 + the number of the kept scrolled line drawn
    // there whole and untouched since, else 0.  Kept lines never change, so
    // such a row needs no look when that line is pushed.
    unsigned long lines[kMaxRows];
};

struct Host {
    bool utf8 = false;
    Charset::Set set = Charset::kLatin1;
    int rows = ConsoleModel::kRows;
    int columns = ConsoleModel::kColumns;
    bool whole = true;             // next draw clears and draws everything
    Cell** shown;                  // the arrays of Shown
    unsigned long* versions;
    unsigned long bells = 0;
    unsigned long scrolls = 0;     // lines of the model handed to the host's scrollback
    int cursorRow = -1;            // the model cursor at the last draw
    int cursorCol = -1;
    bool cursorShown = true;       // the model's cursor visibility at the last draw
    // The host's paste brackets and mouse reports as last set; -1 unknown.
    int paste = -1;
    int tracking = -1;
    int sgr = -1;
    unsigned long titleVersion = 0;  // the model's title the host was last given
    bool titlePushed = false;        // the host's own title kept on its stack
    // What the host terminal is in while we draw.
    uint16_t attr = 0;
    uint32_t fg = 0;
    uint32_t bg = 0;
    bool graphics = false;
    int row = -1;
    int col = -1;
};

Shown shownState;

// An empty row, copied in whole where the host's screen comes in empty.
struct BlankRow {
    Cell cells[kMaxColumns];
    BlankRow() {
        for (Cell& cell : cells) cell = Cell{32, 0, 0, 0};
    }
};
const BlankRow kBlankRow;
Host host{.shown = shownState.rows, .versions = shownState.versions};

void orderShownRows() {
    for (int r = 0; r < kMaxRows; ++r) shownState.rows[r] = shownState.cells[r];
}

struct Init {
    Init() { orderShownRows(); }
} init;

struct Out {
    char* p;
    size_t length;
    size_t capacity;
    void put(const char* s, size_t n) {
        if (length + n > capacity) return;
        memcpy(p + length, s, n);
        length += n;
    }
    void put(const char* s) { put(s, strlen(s)); }
    void put(char c) { put(&c, 1); }
    // Cursor moves are the most frequent sequence: formatted by hand.
    void putNumber(int n) {
        char digits[12];
        int i = 0;
        do {
            digits[i++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0 && i < 11);
        while (i > 0) put(digits[--i]);
    }
    void moveTo(int row, int col) {
        put("\x1b[", 2);
        putNumber(row + 1);
        put(';');
        putNumber(col + 1);
        put('H');
    }
};

int visibleRows() {
    if (host.rows >= modelRows() && host.columns >= modelColumns()) return modelRows();
    int rows = host.rows - 1;  // the last row says the terminal is too small
    if (rows > modelRows()) rows = modelRows();
    return rows < 0 ? 0 : rows;
}

int visibleColumns() { return host.columns < modelColumns() ? host.columns : modelColumns(); }

bool tooSmall() { return host.rows < modelRows() || host.columns < modelColumns(); }

// A colour's SGR parameters after a ';' (39 or 49 for the default).
void putColour(Out& out, int base, uint32_t colour) {
    out.put(';');
    if ((colour & ConsoleModel::kTrueColour) != 0) {
        out.putNumber(base + 8);
        out.put(";2;", 3);
        out.putNumber(static_cast<int>((colour >> 16) & 0xFF));
        out.put(';');
        out.putNumber(static_cast<int>((colour >> 8) & 0xFF));
        out.put(';');
        out.putNumber(static_cast<int>(colour & 0xFF));
    } else if (colour == 0) {
        out.putNumber(base + 9);
    } else if (colour <= 8) {
        out.putNumber(base + static_cast<int>(colour) - 1);
    } else if (colour <= 16) {
        out.putNumber(base + 60 + static_cast<int>(colour) - 9);
    } else {
        out.putNumber(base + 8);
        out.put(";5;", 3);
        out.putNumber(static_cast<int>(colour) - 1);
    }
}

struct AttributeCode {
    uint16_t bit;
    const char* on;
    const char* off;
};
// 22 ends bold and dim both: whichever of them stays is set again after it.
constexpr AttributeCode kAttributeCodes[] = {
    {kBold, ";1", ";22"},     {kDim, ";2", ";22"},     {kItalic, ";3", ";23"},     {kUnderline, ";4", ";24"},
    {kBlink, ";5", ";25"},    {kReverse, ";7", ";27"}, {kCrossedOut, ";9", ";29"},
};
constexpr uint16_t kIntensity = kBold | kDim;

// The SGR that takes the host from its pen to the given one: from a reset
// (0 and what is set), or as the changes alone, whichever is shorter.
void setAttributes(Out& out, uint16_t attr, uint32_t fg = 0, uint32_t bg = 0) {
    attr &= kHostAttributes;
    if (attr == host.attr && fg == host.fg && bg == host.bg) return;
    char fromReset[64];
    char changes[64];
    Out whole{fromReset, 0, sizeof fromReset};
    Out delta{changes, 0, sizeof changes};
    whole.put(";0", 2);
    const bool intensityOff = (host.attr & ~attr & kIntensity) != 0;
    if (intensityOff) delta.put(";22");
    for (const AttributeCode& code : kAttributeCodes) {
        const bool on = (attr & code.bit) != 0;
        if (on) whole.put(code.on);
        if ((code.bit & kIntensity) != 0 && intensityOff) {
            if (on) delta.put(code.on);
        } else if (on != ((host.attr & code.bit) != 0)) {
            delta.put(on ? code.on : code.off);
        }
    }
    if (fg != 0) putColour(whole, 30, fg);
    if (bg != 0) putColour(whole, 40, bg);
    if (fg != host.fg) putColour(delta, 30, fg);
    if (bg != host.bg) putColour(delta, 40, bg);
    const Out& shorter = delta.length < whole.length ? delta : whole;
    out.put("\x1b[", 2);
    out.put(shorter.p + 1, shorter.length - 1);  // without the first ';'
    out.put('m');
    host.attr = attr;
    host.fg = fg;
    host.bg = bg;
}

void setGraphics(Out& out, bool on) {
    if (on == host.graphics) return;
    out.put(on ? "\x1b(0" : "\x1b(B");
    host.graphics = on;
}

void putCodePoint(Out& out, uint32_t cp) {
    char buf[4];
    out.put(buf, Utf8::encode(cp, buf));
}

void putBase(Out& out, const Cell& cell) {
    if ((cell.attr & kConcealed) != 0) {
        setGraphics(out, false);
        return out.put(' ');
    }
    if (cell.attr & ConsoleModel::kLineDrawing) {
        if (host.utf8) return putCodePoint(out, Charset::lineDrawing(cell.ch));
        setGraphics(out, true);
        out.put(static_cast<char>(cell.ch));
        return;
    }
    setGraphics(out, false);
    uint32_t ch = cell.ch;
    if (ch < 32 || ch == 127) return out.put(' ');
    if (ch < 128) return out.put(static_cast<char>(ch));
    uint32_t cp = Charset::toUnicode(host.set, ch);
    // Nothing but a glyph leaves here: a C1 control, a surrogate or a value
    // beyond Unicode in a cell is shown as "?", never sent for the host to act on.
    if (cp == 0 || (cp >= 0x80 && cp < 0xA0) || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF)
        return out.put('?');
    if (host.utf8) return putCodePoint(out, cp);
    // An 8-bit host terminal is taken to be Latin-1.
    out.put(cp >= 160 && cp < 256 ? static_cast<char>(cp) : '?');
}

// The cell's character and, on a UTF-8 host, the characters joined to it.
void putGlyph(Out& out, const Cell& cell) {
    putBase(out, cell);
    if (cell.marks == 0 || !host.utf8 || (cell.attr & (kConcealed | ConsoleModel::kLineDrawing)) != 0) return;
    if (const Joined* j = ConsoleModel::joined(cell)) {
        for (int k = 0; k < j->count; ++k) putCodePoint(out, j->cp[k]);
    }
}

void clearScreen(Out& out) {
    out.put("\x1b[0m\x1b(B\x0f\x1b[H\x1b[2J");
    // After a start, a resize or a suspend the host's modes are not known.
    host.paste = host.tracking = host.sgr = -1;
    host.attr = 0;
    host.fg = 0;
    host.bg = 0;
    host.graphics = false;
    host.row = 0;
    host.col = 0;
    for (auto& row : shownState.cells) {
        for (Cell& cell : row) cell = Cell{32, 0, 0, 0};
    }
    memset(shownState.lines, 0, sizeof shownState.lines);
}

bool sameCell(const Cell& a, const Cell& b) {
    return a.ch == b.ch && a.attr == b.attr && a.fg == b.fg && a.bg == b.bg && a.marks == b.marks;
}

// Plain ASCII in the host's pen goes out as the character alone.
bool plainInPen(const Cell& cell) {
    return cell.ch >= 32 && cell.ch < 127 && cell.marks == 0 &&
           (cell.attr & (ConsoleModel::kLineDrawing | ConsoleModel::kWide | ConsoleModel::kWideTail)) == 0 &&
           !host.graphics && cell.attr == host.attr && cell.fg == host.fg && cell.bg == host.bg;
}

// Cells the host shows already, from column c: when a changed one follows
// within a cursor move's length and all before it are plain in the pen,
// they are cheaper written again than moved over.
bool shortGap(const Cell* cells, const Cell* shownRow, int c, int columns) {
    constexpr int kMoveLength = 6;
    for (int end = c; end < columns && end < c + kMoveLength; ++end) {
        if (!sameCell(cells[end], shownRow[end])) return true;
        if (!plainInPen(cells[end])) return false;
    }
    return false;
}

// Where the host's cursor is after a write into column c of row r.
void advanceTo(int r, int c) {
    host.row = r;
    host.col = c;
    if (host.col >= host.columns) host.col = kPendingWrap;  // the host waits to wrap
}

// Brings host row r to the given cells, sending only what differs.
// Returns false when the buffer ran out of room.
bool drawCells(Out& out, int r, const Cell* cells) {
    const int columns = visibleColumns();
    shownState.lines[r] = 0;
    Cell* shownRow = host.shown[r];
    for (int c = 0; c < columns; ++c) {
        const Cell& cell = cells[c];
        if (sameCell(cell, shownRow[c])) continue;
        if (out.length + kReserve + kMaxCellBytes + static_cast<size_t>(columns) > out.capacity) return false;
        if (host.row != r || host.col != c) out.moveTo(r, c);
        if (plainInPen(cell)) {
            // A run of them: the most common case by far.
            char* p = out.p + out.length;
            do {
                shownRow[c] = cells[c];
                *p++ = static_cast<char>(cells[c].ch);
                ++c;
            } while (c < columns && plainInPen(cells[c]) && (!sameCell(cells[c], shownRow[c]) || shortGap(cells, shownRow, c, columns)));
            out.length = static_cast<size_t>(p - out.p);
            advanceTo(r, c);
            --c;
            continue;
        }
        shownRow[c] = cell;
        // The right half of a two-column character is drawn with its left.
        if ((cell.attr & ConsoleModel::kWideTail) != 0) continue;
        int width = (cell.attr & ConsoleModel::kWide) != 0 && c + 1 < columns ? 2 : 1;
        setAttributes(out, cell.attr, cell.fg, cell.bg);
        if (width == 2 || (cell.attr & ConsoleModel::kWide) == 0) {
            putGlyph(out, cell);
            if (width == 2 && !host.utf8) out.put(' ');  // "?" took one column of two
        } else {
            out.put(' ');  // the host shows too few columns for both halves
        }
        if (width == 2) shownRow[c + 1] = cells[c + 1];
        c += width - 1;
        advanceTo(r, c + 1);
    }
    return true;
}

void drawRow(Out& out, int r) {
    if (drawCells(out, r, &ConsoleModel::cell(r, 0))) host.versions[r] = ConsoleModel::rowVersion(r);
}

// The host scrolls its whole screen only when it is as tall as the model.
bool hostScrolls() { return host.rows == modelRows() && host.columns >= modelColumns(); }

// The line that will reach the host's top row after the given number of
// lines in all have scrolled off: a kept line not yet pushed, else a row of
// the model as it is now; nullptr when neither is known.
const Cell* lineAfter(unsigned long n, unsigned long scrolls) {
    if (n < scrolls) return ConsoleModel::scrolledLine(n);
    unsigned long row = n - scrolls;
    return row < static_cast<unsigned long>(modelRows()) ? &ConsoleModel::cell(static_cast<int>(row), 0)
                                                         : nullptr;
}

// A line feed at the bottom row: the host's top row goes to its scrollback
// and the new bottom row comes in empty, in the default pen.
void scrollHost(Out& out) {
    const int bottom = modelRows() - 1;
    setAttributes(out, 0);
    setGraphics(out, false);
    if (host.row == bottom && host.col == 0) {
        out.put('\n');
    } else if (host.row == bottom) {
        out.put("\r\n", 2);  // a CR also ends a wait to wrap
    } else {
        out.moveTo(bottom, 0);
        out.put('\n');
    }
    Cell* leaving = host.shown[0];
    memmove(&host.shown[0], &host.shown[1], sizeof host.shown[0] * static_cast<size_t>(bottom));
    host.shown[bottom] = leaving;
    memmove(&shownState.lines[0], &shownState.lines[1], sizeof shownState.lines[0] * static_cast<size_t>(bottom));
    shownState.lines[bottom] = 0;
    memcpy(host.shown[bottom], kBlankRow.cells, sizeof(Cell) * static_cast<size_t>(modelColumns()));
    host.row = bottom;
    host.col = 0;
}

// Lines that left the top of the model since the last draw go into the host
// terminal's own scrollback, in order: each must be on the host's top row
// when a line feed at the bottom row pushes it out.  Each new bottom row is
// drawn at once with the line that will be on top a screen later, so a long
// burst goes out as text and line ends, as the remote sent it, and the top
// row is usually right already.  A line older than the model keeps is skipped.
void pushScrolled(Out& out, unsigned long scrolls) {
    const unsigned long from = host.scrolls;
    const int bottom = modelRows() - 1;
    const size_t room = kReserve + 2 * (kMaxCellBytes + 1) * static_cast<size_t>(modelColumns());
    bool handedOn = false;
    for (unsigned long n = from; n < scrolls; ++n) {
        if (out.length + room > out.capacity) break;
        const Cell* line = ConsoleModel::scrolledLine(n);
        if (line == nullptr) continue;
        handedOn = handedOn || ConsoleModel::scrolledHandedOn(n);
        if (shownState.lines[0] != n + 1 && !drawCells(out, 0, line)) break;
        scrollHost(out);
        host.scrolls = n + 1;
        const unsigned long ahead = n + static_cast<unsigned long>(modelRows());
        const Cell* next = lineAfter(ahead, scrolls);
        if (next != nullptr && drawCells(out, bottom, next) && ahead < scrolls)
            shownState.lines[bottom] = ahead + 1;
    }
    // The host's rows moved.  A line the program handed on without the
    // console scrolling leaves rows of the model unchanged (the rows of a
    // frame that stood over the text): every row is looked at again.
    if (handedOn) {
        for (int r = 0; r < kMaxRows; ++r) host.versions[r] = ~0UL;
    }
    ConsoleModel::scrolledTaken(host.scrolls);
}

// Whether the lines scrolled off since the last draw have nowhere to go:
// they are given up, and the model is told.
bool dropScrolled(bool whole) {
    unsigned long scrolls = ConsoleModel::scrollCount();
    if (scrolls >= host.scrolls && !whole && hostScrolls()) return false;
    host.scrolls = scrolls;  // reset, or nowhere to push
    ConsoleModel::scrolledTaken(scrolls);
    memset(shownState.lines, 0, sizeof shownState.lines);  // the numbers may start again
    return true;
}

void drawSmallNotice(Out& out) {
    char text[96];
    snprintf(text, sizeof text, "Terminal %dx%d is smaller than 80x24: showing what fits",
             host.columns, host.rows);
    out.moveTo(host.rows - 1, 0);
    setGraphics(out, false);
    setAttributes(out, ConsoleModel::kReverse);
    size_t n = strlen(text);
    if (n > static_cast<size_t>(host.columns) - 1) n = static_cast<size_t>(host.columns) - 1;
    out.put(text, n);
    setAttributes(out, 0);
    host.row = -1;
}

void placeCursor(Out& out) {
    int row = ConsoleModel::cursorRow();
    int col = ConsoleModel::cursorCol();
    host.cursorRow = row;
    host.cursorCol = col;
    int rows = visibleRows();
    int columns = visibleColumns();
    if (row >= rows) row = rows - 1;
    if (col >= columns) col = columns - 1;
    if (row < 0) row = 0;
    if (col < 0) col = 0;
    out.moveTo(row, col);
    host.row = row;
    host.col = col;
}

}  // namespace

void reset(bool hostUtf8, Charset::Set set, int hostRows, int hostColumns) {
    // The big arrays stay where they are; everything else starts afresh.
    memset(static_cast<void*>(&shownState), 0, sizeof shownState);
    orderShownRows();
    host = Host{.shown = shownState.rows, .versions = shownState.versions};
    host.utf8 = hostUtf8;
    host.set = set;
    resize(hostRows, hostColumns);
}

void resize(int hostRows, int hostColumns) {
    host.rows = hostRows > 0 ? hostRows : ConsoleModel::kRows;
    host.columns = hostColumns > 0 ? hostColumns : ConsoleModel::kColumns;
    host.whole = true;
}

namespace {

// Lines wait while the program's drawing covers the top rows: a push draws
// each on the host's top row, which would break the cover for a moment.
bool pushesWait() { return ConsoleModel::covered() > 0; }

// The host's paste brackets and mouse reports brought to the model's.
// Reports always come in the SGR encoding, which the key decoder reads; the
// encoding the remote asked for is the program's to write.
bool hostModesDiffer() {
    return ConsoleModel::titleVersion() != host.titleVersion || host.paste != (ConsoleModel::bracketedPaste() ? 1 : 0) || host.tracking != ConsoleModel::mouseTracking() ||
           host.sgr != (ConsoleModel::mouseTracking() != 0 ? 1 : 0);
}

// The window title, printable characters only, each as the host's
// encoding shows it; the host's own title is kept on its title stack the
// first time and comes back when the terminal is handed back.
void setTitle(Out& out) {
    if (ConsoleModel::titleVersion() == host.titleVersion) return;
    host.titleVersion = ConsoleModel::titleVersion();
    if (!host.titlePushed) out.put("\x1b[22;2t");
    host.titlePushed = true;
    int length = 0;
    const uint32_t* text = ConsoleModel::title(&length);
    out.put("\x1b]2;");
    for (int i = 0; i < length; ++i) {
        const uint32_t cp = Charset::toUnicode(host.set, text[i]);
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF)
            continue;
        if (host.utf8) putCodePoint(out, cp);
        else out.put(cp < 256 ? static_cast<char>(cp) : '?');
    }
    out.put('\a');
}

void setHostModes(Out& out) {
    setTitle(out);
    const int paste = ConsoleModel::bracketedPaste() ? 1 : 0;
    if (host.paste != paste) out.put(paste != 0 ? "\x1b[?2004h" : "\x1b[?2004l");
    host.paste = paste;
    const int tracking = ConsoleModel::mouseTracking();
    if (host.tracking != tracking) {
        if (host.tracking > 0 || host.tracking < 0) {
            // Off first: the modes are not exclusive on every host.
            out.put("\x1b[?1000l\x1b[?1002l\x1b[?1003l");
        }
        if (tracking != 0) {
            out.put("\x1b[?", 3);
            out.putNumber(tracking);
            out.put('h');
        }
        host.tracking = tracking;
    }
    const int sgr = tracking != 0 ? 1 : 0;
    if (host.sgr != sgr) out.put(sgr != 0 ? "\x1b[?1006h" : "\x1b[?1006l");
    host.sgr = sgr;
}

bool anyChange() {
    if (host.whole || ConsoleModel::bellCount() != host.bells) return true;
    if (ConsoleModel::cursorVisible() != host.cursorShown || hostModesDiffer()) return true;
    if (ConsoleModel::scrollCount() != host.scrolls && hostScrolls() && !pushesWait()) return true;
    if (ConsoleModel::cursorRow() != host.cursorRow || ConsoleModel::cursorCol() != host.cursorCol)
        return true;
    for (int r = 0; r < modelRows(); ++r) {
        if (ConsoleModel::rowVersion(r) != host.versions[r]) return true;
    }
    return false;
}

}  // namespace

bool changed() { return anyChange(); }

size_t render(char* buffer, size_t capacity) {
    Out out{buffer, 0, capacity};
    out.put("\x1b[?25l");
    bool whole = host.whole;
    if (whole) clearScreen(out);
    host.whole = false;
    unsigned long scrolls = ConsoleModel::scrollCount();
    if (!dropScrolled(whole) && scrolls > host.scrolls && !pushesWait()) pushScrolled(out, scrolls);
    // What did not fit this draw goes with the next; the rows are drawn now.
    int rows = visibleRows();
    for (int r = 0; r < rows; ++r) {
        if (whole || ConsoleModel::rowVersion(r) != host.versions[r]) drawRow(out, r);
    }
    for (int r = rows; r < modelRows(); ++r) host.versions[r] = ConsoleModel::rowVersion(r);
    if (whole && tooSmall()) drawSmallNotice(out);
    unsigned long bells = ConsoleModel::bellCount();
    unsigned long ring = bells - host.bells;
    if (bells < host.bells) ring = 0;  // the model was reset
    for (unsigned long i = 0; i < ring && i < kMaxBellsPerDraw; ++i) out.put('\a');
    host.bells = bells;
    placeCursor(out);
    setHostModes(out);
    host.cursorShown = ConsoleModel::cursorVisible();
    if (host.cursorShown) out.put("\x1b[?25h");
    return out.length;
}

size_t pushLines(char* buffer, size_t capacity) {
    unsigned long scrolls = ConsoleModel::scrollCount();
    if (dropScrolled(host.whole) || scrolls == host.scrolls || pushesWait()) return 0;
    Out out{buffer, 0, capacity};
    out.put("\x1b[?25l");  // shown again by the next draw
    pushScrolled(out, scrolls);
    return out.length;
}

unsigned long linesWaiting() {
    unsigned long scrolls = ConsoleModel::scrollCount();
    return scrolls > host.scrolls && !host.whole && hostScrolls() && !pushesWait() ? scrolls - host.scrolls : 0;
}

size_t finish(char* buffer, size_t capacity) {
    Out out{buffer, 0, capacity};
    out.put("\x1b[0m\x1b(B\x0f");
    if (host.paste != 0) out.put("\x1b[?2004l");
    if (host.tracking != 0) out.put("\x1b[?1000l\x1b[?1002l\x1b[?1003l");
    if (host.sgr != 0) out.put("\x1b[?1006l");
    host.paste = host.tracking = host.sgr = 0;
    if (host.titlePushed) out.put("\x1b[23;2t");
    host.titlePushed = false;
    host.attr = 0;
    host.fg = 0;
    host.bg = 0;
    host.graphics = false;
    placeCursor(out);
    out.put("\x1b[?25h");
    return out.length;
}

}  // namespace Renderer
