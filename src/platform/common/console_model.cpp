// The 24x80 ANSI console that stands in for the machine's console firmware.
//
// Wrapping: a printable written in the last column leaves the cursor there
// with a wrap pending; the next printable goes to column 0 of the next row,
// scrolling when the cursor was on the region's bottom row.  With automatic
// wrap off (mode 7 reset) later characters overwrite the last column.
#include "platform/console_model.h"

#include <cstring>

#include "platform/unicode.h"

namespace ConsoleModel {

namespace {

constexpr int kMaxParams = 16;
constexpr int kMaxParamValue = 9999;
constexpr uint8_t kBlank = 32;

// Lines that left the top of the whole screen, kept until the renderer has
// handed them to the host terminal's scrollback.
constexpr int kScrolledLines = 128;

enum class State { kText, kEscape, kEscapeIntermediate, kCharsetG0, kCharsetG1, kCsi, kString };

struct Model {
    Cell storage[kMaxRows][kMaxColumns];
    // The screen's rows in order: scrolling moves these, not the cells.
    Cell* rows[kMaxRows];
    unsigned long versions[kMaxRows];
    int row;
    int col;
    int savedRow;
    int savedCol;
    uint16_t savedAttr;
    uint32_t savedFg;
    uint32_t savedBg;
    int top;      // scrolling region, inclusive
    int bottom;
    bool autoWrap;
    bool originMode;
    bool g0LineDrawing;
    bool g1LineDrawing;
    bool shifted;  // SO in effect: G1 is used
    uint16_t attr;  // SGR attributes for new characters
    uint32_t fg;
    uint32_t bg;
    bool pendingWrap;
    bool cursorHidden;
    bool bracketedPaste;
    int mouseTracking;
    bool mouseSgr;
    bool wideWritten;  // a two-column character was written since the last reset: halves may exist
    bool utf8;
    Utf8::Decoder decoder;
    unsigned long bells;
    unsigned long scrolls;
    unsigned long taken;  // scrolled lines handed on
    State state;
    int params[kMaxParams];
    int paramCount;
    bool paramStarted;  // a digit of the current parameter seen
    bool paramDropped;  // the current parameter did not fit the list
    bool privateMarker;
    bool intermediate;
};

Model M;
// The characters joined to cells (a cell's marks name a slot).
JoinedPool<2048> Joins;
// Outside the model so that a reset keeps the lines not yet handed on: a
// remote's ESC c clears the screen, not what already left it.
Cell Scrolled[kScrolledLines][kMaxColumns];
// Whether each kept line was handed on by the program rather than scrolled
// off the console's own screen.
bool HandedOn[kScrolledLines];
void (*RingFull)() = nullptr;
int Covered = 0;
// The window title the program set (OSC 0 or 2), as code points: printable
// characters only.  Kept across resets.
constexpr int kOscMax = 512;
uint8_t Osc[kOscMax];
int OscLength = 0;
bool OscCollect = false;
uint32_t Title[kTitleMax];
int TitleLength = 0;
unsigned long TitleVersion = 0;
bool InRingFull = false;
// The console's size, kept across resets.
int Height = kRows;
int Width = kColumns;

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

void touch(int row) { ++M.versions[row]; }

// A two-column character cut in half loses both halves.
void fixWide(int row) { WideCells::fix(M.rows[row], Width, kBlank); }

// Before width cells from col are written: the other half of a two-column
// character the write cuts is blanked.  Only the cells beside the write can
// hold one, so the row need not be scanned.
void cutWide(int row, int col, int width) { WideCells::cut(M.rows[row], Width, col, width, kBlank); }

void blankCells(int row, int from, int to) {  // inclusive, clamped
    from = clamp(from, 0, Width - 1);
    to = clamp(to, 0, Width - 1);
    if (from > to) return;
    cutWide(row, from, to - from + 1);
    for (int c = from; c <= to; ++c) M.rows[row][c] = Cell{kBlank, 0, M.bg, 0};
    touch(row);
}

void blankRow(int row) { blankCells(row, 0, Width - 1); }

// Rows top..bottom move up n places; new rows at the bottom are blank.
void scrollUp(int top, int bottom, int n) {
    if (top < 0 || bottom >= Height || top > bottom) return;
    int height = bottom - top + 1;
    n = clamp(n, 0, height);
    Cell* leaving[kMaxRows];
    memcpy(leaving, &M.rows[top], sizeof(Cell*) * n);
    memmove(&M.rows[top], &M.rows[top + n], sizeof(Cell*) * (height - n));
    memcpy(&M.rows[bottom - n + 1], leaving, sizeof(Cell*) * n);
    for (int r = bottom - n + 1; r <= bottom; ++r) blankRow(r);
    for (int r = top; r <= bottom; ++r) touch(r);
}

// Rows top..bottom move down n places; new rows at the top are blank.
void scrollDown(int top, int bottom, int n) {
    if (top < 0 || bottom >= Height || top > bottom) return;
    int height = bottom - top + 1;
    n = clamp(n, 0, height);
    Cell* leaving[kMaxRows];
    memcpy(leaving, &M.rows[bottom - n + 1], sizeof(Cell*) * n);
    memmove(&M.rows[top + n], &M.rows[top], sizeof(Cell*) * (height - n));
    memcpy(&M.rows[top], leaving, sizeof(Cell*) * n);
    for (int r = top; r < top + n; ++r) blankRow(r);
    for (int r = top; r <= bottom; ++r) touch(r);
}

bool insideRegion() { return M.row >= M.top && M.row <= M.bottom; }

// A line that left the top of the whole screen, kept for the renderer.
void keep(const Cell* line, bool handedOn = false) {
    if (M.scrolls - M.taken >= kScrolledLines && RingFull != nullptr && !InRingFull && Covered == 0) {
        InRingFull = true;
        RingFull();
        InRingFull = false;
    }
    memcpy(Scrolled[M.scrolls % kScrolledLines], line, sizeof(Cell) * Width);
    HandedOn[M.scrolls % kScrolledLines] = handedOn;
    ++M.scrolls;
}

void lineFeed() {
    M.pendingWrap = false;
    if (M.row == M.bottom) {
        if (M.top == 0 && M.bottom == Height - 1) keep(M.rows[0]);
        scrollUp(M.top, M.bottom, 1);
    } else if (M.row < Height - 1) {
        ++M.row;
    }
}

void reverseLineFeed() {
    if (M.row == M.top)
        scrollDown(M.top, M.bottom, 1);
    else if (M.row > 0)
        --M.row;
}

// The cell a character may join: the one left of the cursor (its head when
// it is a right half), or the one under it while a wrap waits; nullptr at
// the start of a row.
Cell* cellBefore(int* col) {
    int c = M.pendingWrap ? M.col : M.col - 1;
    if (c > 0 && (M.rows[M.row][c].attr & kWideTail) != 0) --c;
    if (c < 0) return nullptr;
    *col = c;
    return &M.rows[M.row][c];
}

// Joins ch to the cell before the cursor when it goes with it (unicode.h);
// a mark with no cell before it is dropped.  True when ch is taken.
bool joinBefore(uint32_t ch, int width) {
    int c = 0;
    Cell* before = cellBefore(&c);
    if (before == nullptr) return width == 0;
    const int beforeWidth = (before->attr & kWide) != 0 ? 2 : 1;
    const Utf8::Join join = Utf8::joins(ch, width, before->ch, beforeWidth, Joins.last(before->marks, before->ch));
    if (join == Utf8::kNoJoin) return false;
    if (join == Utf8::kJoinWide) {
        if (M.pendingWrap || c + 1 > Width - 1) return false;  // no room: a letter of its own
        cutWide(M.row, c + 1, 1);
        before->attr = static_cast<uint16_t>(before->attr | kWide);
        M.rows[M.row][c + 1] = Cell{kBlank, before->fg, before->bg, kWideTail};
        M.wideWritten = true;
        if (c + 2 <= Width - 1) {
            M.col = c + 2;
        } else {
            M.col = Width - 1;
            M.pendingWrap = M.autoWrap;
        }
    }
    before->marks = Joins.join(before->marks, before->ch, ch);
    touch(M.row);
    return true;
}

void printable(uint32_t ch) {
    // A C1 control (U+0080 to U+009F) is not a character: it takes no cell.
    if (M.utf8 && ch >= 0x80 && ch < 0xA0) return;
    int width = M.utf8 ? Utf8::width(ch) : 1;
    if (M.utf8 && ch >= 0x300 && (width != 1 || Utf8::regionalIndicator(ch)) && joinBefore(ch, width)) return;
    if (width == 0) return;
    if (M.pendingWrap && M.autoWrap) {
        M.col = 0;
        lineFeed();
    }
    M.pendingWrap = false;
    if (width == 2 && M.col == Width - 1) {
        if (!M.autoWrap) return;
        M.col = 0;
        lineFeed();
    }
    bool lineDrawing = M.shifted ? M.g1LineDrawing : M.g0LineDrawing;
    uint16_t attr = M.attr;
    if (lineDrawing && ch >= 0x5F && ch <= 0x7E) attr |= kLineDrawing;
    if (width == 2) {
        attr |= kWide;
        M.wideWritten = true;
    }
    cutWide(M.row, M.col, width);
    M.rows[M.row][M.col] = Cell{ch, M.fg, M.bg, attr};
    if (width == 2) M.rows[M.row][M.col + 1] = Cell{kBlank, M.fg, M.bg, kWideTail};
    touch(M.row);
    if (M.col + width <= Width - 1)
        M.col += width;
    else
        M.pendingWrap = M.autoWrap;
}

void tab() {
    M.pendingWrap = false;
    int next = (M.col / 8 + 1) * 8;
    M.col = next > Width - 1 ? Width - 1 : next;
}

void setCursor(int row, int col) {  // row relative to the region in origin mode
    M.pendingWrap = false;
    if (M.originMode)
        M.row = clamp(row + M.top, M.top, M.bottom);
    else
        M.row = clamp(row, 0, Height - 1);
    M.col = clamp(col, 0, Width - 1);
}

void fullReset() {
    memset(static_cast<void*>(&M), 0, sizeof M);  // every field zero, marks included
    for (int r = 0; r < kMaxRows; ++r) {
        M.rows[r] = M.storage[r];
        for (int c = 0; c < kMaxColumns; ++c) M.rows[r][c] = Cell{kBlank, 0, 0, 0};
    }
    M.top = 0;
    M.bottom = Height - 1;
    M.autoWrap = true;
    M.state = State::kText;
}

// ---- CSI ----

int param(int i, int dflt) {
    if (i >= M.paramCount || M.params[i] == 0) return dflt;
    return M.params[i];
}

int rawParam(int i) { return i < M.paramCount ? M.params[i] : 0; }

void eraseInLine(int mode) {
    if (mode == 0) blankCells(M.row, M.col, Width - 1);
    else if (mode == 1) blankCells(M.row, 0, M.col);
    else if (mode == 2) blankRow(M.row);
}

void eraseInDisplay(int mode) {
    if (mode == 0) {
        blankCells(M.row, M.col, Width - 1);
        for (int r = M.row + 1; r < Height; ++r) blankRow(r);
    } else if (mode == 1) {
        for (int r = 0; r < M.row; ++r) blankRow(r);
        blankCells(M.row, 0, M.col);
    } else if (mode == 2) {
        for (int r = 0; r < Height; ++r) blankRow(r);
    }
}

void deleteChars(int n) {
    n = clamp(n, 1, Width - M.col);
    Cell* line = M.rows[M.row];
    memmove(&line[M.col], &line[M.col + n], sizeof(Cell) * (Width - M.col - n));
    fixWide(M.row);
    blankCells(M.row, Width - n, Width - 1);
}

void insertChars(int n) {
    n = clamp(n, 1, Width - M.col);
    Cell* line = M.rows[M.row];
    memmove(&line[M.col + n], &line[M.col], sizeof(Cell) * (Width - M.col - n));
    fixWide(M.row);
    blankCells(M.row, M.col, M.col + n - 1);
}

void eraseChars(int n) { blankCells(M.row, M.col, M.col + clamp(n, 1, Width) - 1); }

// 38 and 48: ;5;n or ;2;r;g;b.  Returns the parameters used after i.
int extendedColour(int i, uint32_t& colour) {
    if (rawParam(i + 1) == 5 && i + 2 < M.paramCount) {
        colour = 1 + static_cast<uint32_t>(rawParam(i + 2) & 0xFF);
        return 2;
    }
    if (rawParam(i + 1) == 2 && i + 4 < M.paramCount) {
        auto part = [](int v) { return static_cast<uint32_t>(v > 255 ? 255 : v); };
        colour = kTrueColour | part(rawParam(i + 2)) << 16 | part(rawParam(i + 3)) << 8 |
                 part(rawParam(i + 4));
        return 4;
    }
    return M.paramCount - 1 - i;
}

void selectGraphicRendition() {
    int count = M.paramCount == 0 ? 1 : M.paramCount;
    for (int i = 0; i < count; ++i) {
        int p = rawParam(i);
        if (p >= 30 && p <= 37) M.fg = static_cast<uint32_t>(p - 30 + 1);
        else if (p >= 40 && p <= 47) M.bg = static_cast<uint32_t>(p - 40 + 1);
        else if (p >= 90 && p <= 97) M.fg = static_cast<uint32_t>(p - 90 + 9);
        else if (p >= 100 && p <= 107) M.bg = static_cast<uint32_t>(p - 100 + 9);
        else if (p == 38) i += extendedColour(i, M.fg);
        else if (p == 48) i += extendedColour(i, M.bg);
        else if (p == 39) M.fg = 0;
        else if (p == 49) M.bg = 0;
        if (p == 0) {
            M.attr = 0;
            M.fg = 0;
            M.bg = 0;
        } else {
            applySgrAttribute(p, M.attr);
        }
    }
}

void setModes(bool on) {
    if (!M.privateMarker) return;  // ANSI modes (insert mode and so on): no effect
    for (int i = 0; i < M.paramCount; ++i) {
        const int mode = M.params[i];
        if (mode == 25) M.cursorHidden = !on;
        if (mode == 2004) M.bracketedPaste = on;
        if (mode == 1000 || mode == 1002 || mode == 1003) {
            if (on) M.mouseTracking = mode;
            else if (M.mouseTracking == mode) M.mouseTracking = 0;
        }
        if (mode == 1006) M.mouseSgr = on;
        if (M.params[i] == 6) {
            M.originMode = on;
            setCursor(0, 0);
        } else if (M.params[i] == 7) {
            M.autoWrap = on;
        }
    }
}

void setScrollRegion() {
    int top = param(0, 1) - 1;
    int bottom = param(1, Height) - 1;
    if (bottom > Height - 1) bottom = Height - 1;
    if (top >= bottom) return;
    M.top = top;
    M.bottom = bottom;
    setCursor(0, 0);
}

void cursorUp(int n) {
    int limit = M.row >= M.top ? M.top : 0;
    M.row = M.row - n < limit ? limit : M.row - n;
}

void cursorDown(int n) {
    int limit = M.row <= M.bottom ? M.bottom : Height - 1;
    M.row = M.row + n > limit ? limit : M.row + n;
}

void csiFinal(uint8_t final) {
    if (M.intermediate) return;
    if (final != 'm') M.pendingWrap = false;  // sequences with intermediates: none understood
    if (M.privateMarker && final != 'h' && final != 'l') return;
    switch (final) {
        case 'H':
        case 'f': setCursor(param(0, 1) - 1, param(1, 1) - 1); break;
        case 'A': cursorUp(param(0, 1)); break;
        case 'B': cursorDown(param(0, 1)); break;
        case 'C': M.col = clamp(M.col + param(0, 1), 0, Width - 1); break;
        case 'D': M.col = clamp(M.col - param(0, 1), 0, Width - 1); break;
        case 'G': M.col = clamp(param(0, 1) - 1, 0, Width - 1); break;
        case 'd': setCursor(param(0, 1) - 1, M.col); break;
        case 'K': eraseInLine(rawParam(0)); break;
        case 'J': eraseInDisplay(rawParam(0)); break;
        case 'L':
            if (insideRegion()) scrollDown(M.row, M.bottom, param(0, 1));
            M.col = 0;
            break;
        case 'M':
            if (insideRegion()) scrollUp(M.row, M.bottom, param(0, 1));
            M.col = 0;
            break;
        case 'P': deleteChars(param(0, 1)); break;
        case '@': insertChars(param(0, 1)); break;
        case 'X': eraseChars(param(0, 1)); break;
        case 'r': setScrollRegion(); break;
        case 'm': selectGraphicRendition(); break;
        case 'h': setModes(true); break;
        case 'l': setModes(false); break;
        default: break;
    }
}

void startSequence() {
    M.paramCount = 0;
    M.paramStarted = false;
    M.paramDropped = false;
    M.privateMarker = false;
    M.intermediate = false;
    memset(M.params, 0, sizeof M.params);
}

void csiByte(uint8_t ch) {
    if (ch >= '0' && ch <= '9') {
        if (!M.paramStarted) {
            M.paramStarted = true;
            M.paramDropped = M.paramCount >= kMaxParams;
            if (!M.paramDropped) M.params[M.paramCount++] = 0;
        }
        // Parameters beyond the list are dropped; values saturate.
        if (!M.paramDropped) {
            int& p = M.params[M.paramCount - 1];
            p = p * 10 + (ch - '0');
            if (p > kMaxParamValue) p = kMaxParamValue;
        }
    } else if (ch == ';') {
        if (!M.paramStarted && M.paramCount < kMaxParams) M.params[M.paramCount++] = 0;
        M.paramStarted = false;
        M.paramDropped = false;
    } else if (ch >= 0x3C && ch <= 0x3F) {
        M.privateMarker = true;
    } else if (ch >= 0x20 && ch <= 0x2F) {
        M.intermediate = true;
    } else if (ch >= 0x40 && ch <= 0x7E) {
        M.state = State::kText;
        csiFinal(ch);
    } else {
        M.state = State::kText;  // a byte no sequence holds: the sequence is abandoned
    }
}

void escapeFinal(uint8_t ch) {
    M.state = State::kText;
    if (ch == '7' || ch == '8' || ch == 'D' || ch == 'E' || ch == 'M' || ch == 'c') M.pendingWrap = false;
    switch (ch) {
        case '[': M.state = State::kCsi; startSequence(); break;
        case '(': M.state = State::kCharsetG0; break;
        case ']':  // operating-system command, device control and the other strings
            M.state = State::kString;
            OscCollect = true;
            OscLength = 0;
            break;
        case 'P':
        case 'X':
        case '^':
        case '_': M.state = State::kString; OscCollect = false; break;
        case ')': M.state = State::kCharsetG1; break;
        case '7':
            M.savedRow = M.row;
            M.savedCol = M.col;
            M.savedAttr = M.attr;
            M.savedFg = M.fg;
            M.savedBg = M.bg;
            break;
        case '8':
            M.row = M.savedRow;
            M.col = M.savedCol;
            M.attr = M.savedAttr;
            M.fg = M.savedFg;
            M.bg = M.savedBg;
            break;
        case 'D': lineFeed(); break;
        case 'E': M.col = 0; lineFeed(); break;
        case 'M': reverseLineFeed(); break;
        case 'c': {
            unsigned long bells = M.bells;
            unsigned long scrolls = M.scrolls;
            unsigned long taken = M.taken;
            bool utf8 = M.utf8;
            unsigned long versions[kMaxRows];
            memcpy(versions, M.versions, sizeof versions);
            fullReset();
            M.bells = bells;
            M.scrolls = scrolls;
            M.taken = taken;
            M.utf8 = utf8;
            memcpy(M.versions, versions, sizeof versions);
            for (int r = 0; r < Height; ++r) touch(r);
            break;
        }
        default: break;  // ESC < (ANSI mode) and anything else: nothing to do
    }
}

// Control characters act inside sequences as well as in text.
bool control(uint8_t ch) {
    switch (ch) {
        case 7: ++M.bells; return true;
        case 8:
            M.pendingWrap = false;
            if (M.col > 0) --M.col;
            return true;
        case 9: tab(); return true;
        case 10:
        case 11:
        case 12: lineFeed(); return true;
        case 13: M.col = 0; M.pendingWrap = false; return true;
        case 14: M.shifted = true; return true;
        case 15: M.shifted = false; return true;
        case 24:
        case 26: M.state = State::kText; return true;  // CAN, SUB end a sequence
        case 27: M.state = State::kEscape; return true;
        // DEL is ignored inside a sequence; in text it takes a cell like any
        // byte the program writes, so the console keeps in step with its copy.
        default: return ch < 32 || (ch == 127 && M.state != State::kText);
    }
}

struct Init {
    Init() { fullReset(); }
} init;

}  // namespace

void setUtf8(bool on) {
    M.utf8 = on;
    M.decoder = Utf8::Decoder{};
}

unsigned long scrollCount() { return M.scrolls; }

int rows() { return Height; }
int columns() { return Width; }

void resize(int newRows, int newColumns) {
    newRows = clamp(newRows, 1, kMaxRows);
    newColumns = clamp(newColumns, 1, kMaxColumns);
    // What comes into view is empty, not what an earlier size left there.
    for (int r = 0; r < kMaxRows; ++r) {
        for (int c = 0; c < kMaxColumns; ++c) {
            if (r >= Height || c >= Width) M.rows[r][c] = Cell{kBlank, 0, 0, 0};
        }
    }
    Height = newRows;
    Width = newColumns;
    M.top = 0;
    M.bottom = Height - 1;
    M.row = clamp(M.row, 0, Height - 1);
    M.col = clamp(M.col, 0, Width - 1);
    M.pendingWrap = false;
    for (int r = 0; r < Height; ++r) {
        fixWide(r);
        touch(r);
    }
}

const Cell* scrolledLine(unsigned long n) {
    if (n >= M.scrolls || M.scrolls - n > kScrolledLines) return nullptr;
    return Scrolled[n % kScrolledLines];
}

void scrolledTaken(unsigned long n) { M.taken = n; }

bool scrolledHandedOn(unsigned long n) {
    return n < M.scrolls && M.scrolls - n <= kScrolledLines && HandedOn[n % kScrolledLines];
}

void setCovered(int rows) { Covered = rows < 0 ? 0 : rows; }
int covered() { return Covered; }

void keepScrolled(const Platform::ScrolledCell* cells, int count) {
    Cell line[kMaxColumns];
    for (int c = 0; c < Width; ++c) {
        line[c] = c < count ? Cell{cells[c].ch, cells[c].fg, cells[c].bg, cells[c].attr} : Cell{kBlank, 0, 0, 0};
        if (line[c].ch < 32) line[c].ch = kBlank;
    }
    keep(line, true);
}

void setRingFullHandler(void (*handler)()) { RingFull = handler; }

void reset() {
    Covered = 0;
    TitleLength = 0;
    TitleVersion = 0;
    unsigned long versions[kMaxRows];
    bool utf8 = M.utf8;
    memcpy(versions, M.versions, sizeof versions);
    fullReset();
    M.utf8 = utf8;
    // Versions keep growing so a renderer that saw the old screen redraws.
    memcpy(M.versions, versions, sizeof versions);
    for (int r = 0; r < Height; ++r) touch(r);
}

// OSC 0 or 2: the title, its control characters left out.
void setTitle() {
    if (OscLength < 2 || (Osc[0] != '0' && Osc[0] != '2') || Osc[1] != ';') return;
    TitleLength = 0;
    Utf8::Decoder decoder{};
    for (int i = 2; i < OscLength && TitleLength < kTitleMax; ++i) {
        uint32_t points[2] = {Osc[i], 0};
        const int n = M.utf8 && Osc[i] >= 0x80 ? Utf8::decode(decoder, Osc[i], points) : 1;
        for (int k = 0; k < n && TitleLength < kTitleMax; ++k) {
            const uint32_t cp = points[k];
            if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == Utf8::kReplacement) continue;
            Title[TitleLength++] = cp;
        }
    }
    ++TitleVersion;
}

// Inside a control string everything up to BEL or ESC (the start of the
// string terminator ESC \) is kept for an operating-system command, and
// else swallowed; CAN and SUB abandon it.
void stringByte(uint8_t ch) {
    if (ch == 7 || ch == 27) {
        if (OscCollect) setTitle();
        OscCollect = false;
        M.state = ch == 7 ? State::kText : State::kEscape;
    } else if (ch == 24 || ch == 26) {
        OscCollect = false;
        M.state = State::kText;
    } else if (OscCollect && OscLength < kOscMax) {
        Osc[OscLength++] = ch;
    }
}

void text(uint8_t ch) {
    if (!M.utf8 || (ch < 0x80 && M.decoder.needed == 0)) {
        printable(ch);
        return;
    }
    uint32_t out[2];
    int n = Utf8::decode(M.decoder, ch, out);
    for (int i = 0; i < n; ++i) printable(out[i]);
}

void put(uint8_t ch) {
    // Plain ASCII in the middle of a row is most of what comes: straight
    // to its cell, without the edge cases of printable().
    if (ch >= 32 && ch < 127 && M.state == State::kText && M.decoder.needed == 0 && !M.pendingWrap &&
        M.col < Width - 1 && !(M.shifted ? M.g1LineDrawing : M.g0LineDrawing)) {
        Cell& cell = M.rows[M.row][M.col];
        if (!M.wideWritten || (cell.attr & (kWide | kWideTail)) == 0) {
            cell = Cell{ch, M.fg, M.bg, M.attr};
            touch(M.row);
            ++M.col;
            return;
        }
    }
    // Other text: to its cell by way of the decoder.
    if (ch >= 32 && M.state == State::kText) {
        text(ch);
        return;
    }
    if (M.decoder.needed > 0) {
        M.decoder = Utf8::Decoder{};
        printable(Utf8::kReplacement);
    }
    if (M.state == State::kString) {
        stringByte(ch);
        return;
    }
    if (control(ch)) return;
    switch (M.state) {
        case State::kText: text(ch); break;
        case State::kEscape:
            if (ch >= 0x20 && ch <= 0x2F && ch != '(' && ch != ')')
                M.state = State::kEscapeIntermediate;
            else
                escapeFinal(ch);
            break;
        case State::kEscapeIntermediate:
            if (ch < 0x20 || ch > 0x2F) M.state = State::kText;  // ESC # 8 and the like
            break;
        case State::kCharsetG0:
        case State::kCharsetG1: {
            bool lineDrawing = ch == '0';
            if (M.state == State::kCharsetG0)
                M.g0LineDrawing = lineDrawing;
            else
                M.g1LineDrawing = lineDrawing;
            M.state = State::kText;
            break;
        }
        case State::kCsi: csiByte(ch); break;
        case State::kString: break;
    }
}

namespace {

// UTF-8 text up to the column before the last: printable ASCII and whole
// characters of one and two columns to their cells at once, as printable()
// would write them one by one.  Returns the bytes taken.
int writeUtf8Run(const uint8_t* bytes, int count) {
    Cell* cells = M.rows[M.row];
    int col = M.col;
    int i = 0;
    while (i < count) {
        uint32_t ch = 0;
        const int length = Utf8::decodeWhole(bytes + i, count - i, &ch);
        if (length == 0 || ch < 32 || ch == 127 || (ch >= 0x80 && ch < 0xA0)) break;
        const int width = ch < 0x300 ? 1 : Utf8::width(ch);
        // What may join the cell before it goes the general way.
        if (width == 0 || col + width > Width - 1 || Utf8::regionalIndicator(ch)) break;
        if (i == 0 && width == 2 && col > 0) {
            const Cell& before = cells[(cells[col - 1].attr & kWideTail) != 0 && col > 1 ? col - 2 : col - 1];
            if (Joins.last(before.marks, before.ch) != 0) break;
        }
        if (M.wideWritten && ((cells[col].attr | cells[col + width - 1].attr) & (kWide | kWideTail)) != 0)
            cutWide(M.row, col, width);
        if (width == 2) {
            M.wideWritten = true;
            cells[col] = Cell{ch, M.fg, M.bg, static_cast<uint16_t>(M.attr | kWide)};
            cells[col + 1] = Cell{kBlank, M.fg, M.bg, kWideTail};
        } else {
            cells[col] = Cell{ch, M.fg, M.bg, M.attr};
        }
        col += width;
        i += length;
    }
    if (i > 0) {
        M.col = col;
        touch(M.row);
    }
    return i;
}

}  // namespace

void write(const uint8_t* bytes, int count) {
    int i = 0;
    while (i < count) {
        // Inside a control sequence (the program's SGR and cursor moves):
        // its bytes straight to the sequence, as put would hand them on; a
        // control character goes the general way, as it acts there too.
        if (M.state == State::kCsi) {
            while (i < count && M.state == State::kCsi && bytes[i] >= 0x20 && bytes[i] != 0x7F)
                csiByte(bytes[i++]);
            if (i < count && M.state == State::kCsi) put(bytes[i++]);
            continue;
        }
        if (M.utf8 && bytes[i] >= 0x80 && M.state == State::kText && M.decoder.needed == 0 && !M.pendingWrap &&
            !(M.shifted ? M.g1LineDrawing : M.g0LineDrawing)) {
            const int n = writeUtf8Run(bytes + i, count - i);
            if (n > 0) {
                i += n;
                continue;
            }
        }
        // Plain ASCII up to the column before the last: the cells at once,
        // as put's fast way would write them one by one.
        if (M.state == State::kText && M.decoder.needed == 0 && !M.pendingWrap &&
            !(M.shifted ? M.g1LineDrawing : M.g0LineDrawing)) {
            Cell* cells = M.rows[M.row];
            const int start = M.col;
            int room = Width - 1 - start;
            if (room > count - i) room = count - i;
            int k = 0;
            while (k < room) {
                const uint8_t ch = bytes[i + k];
                Cell& cell = cells[start + k];
                if (ch < 32 || ch >= 127 || (M.wideWritten && (cell.attr & (kWide | kWideTail)) != 0)) break;
                cell = Cell{ch, M.fg, M.bg, M.attr};
                ++k;
            }
            if (k > 0) {
                M.col = start + k;
                touch(M.row);
                i += k;
                continue;
            }
        }
        put(bytes[i++]);
    }
}

const Joined* joined(const Cell& cell) { return Joins.find(cell.marks, cell.ch); }

const Cell& cell(int row, int col) {
    static const Cell outside{kBlank, 0, 0, 0};
    if (row < 0 || row >= Height || col < 0 || col >= Width) return outside;
    return M.rows[row][col];
}

const uint32_t* title(int* length) {
    *length = TitleLength;
    return Title;
}
unsigned long titleVersion() { return TitleVersion; }

bool cursorVisible() { return !M.cursorHidden; }
bool bracketedPaste() { return M.bracketedPaste; }
int mouseTracking() { return M.mouseTracking; }
bool mouseSgr() { return M.mouseSgr; }

int cursorRow() { return M.row; }
int cursorCol() { return M.col; }
unsigned long bellCount() { return M.bells; }

unsigned long rowVersion(int row) {
    if (row < 0 || row >= Height) return 0;
    return M.versions[row];
}

char* rowText(int row, char* out) {
    for (int c = 0; c < Width; ++c) {
        uint32_t ch = cell(row, c).ch;
        out[c] = static_cast<char>(ch == 0 ? kBlank : ch > 0xFF ? '?' : ch);
    }
    out[Width] = '\0';
    return out;
}

}  // namespace ConsoleModel
