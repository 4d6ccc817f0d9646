// The sequences: what each ESC and CSI final does, the look (SGR), the
// modes, and the answers to the remote's reports.
#include <cstdio>

#include "core/settings.h"
#include "machine/console.h"
#include "screen/screen.h"
#include "screen/terminal.h"

namespace Terminal {

namespace {

struct SavedCursor {
    int row = 0;
    int col = 0;
    Pen pen;
    uint8_t charsets[2] = {'B', 'B'};
    int shift = 0;
    bool originMode = false;
    bool pendingWrap = false;
};
SavedCursor saved;

int lastColumn() { return Settings.columns - 1; }

int firstParamOrZero() { return hasParam() != 0 ? nextParam() : 0; }

// A count parameter: missing or 0 means 1.
int countParam(int i) {
    int n = param(i);
    return n == 0 ? 1 : n;
}

int homeRow() { return originMode ? scrollTop : 0; }

void saveCursor();
void restoreCursor();

bool insideRegion() { return ScreenBuffer::row >= scrollTop && ScreenBuffer::row <= scrollBottom; }

void eraseRows(int first, int last) {
    for (int r = first; r <= last; ++r) ScreenBuffer::eraseLine(r, 0);
}

// Columns 0 to the cursor's, the cursor's included, become empty.
void eraseToCursor() {
    ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(ScreenBuffer::row);
    ScreenBuffer::markWritten(ScreenBuffer::row);
    for (int c = 0; c <= ScreenBuffer::col; ++c) cells[c] = ScreenBuffer::Cell{0, 0, ScreenBuffer::erasePen.bg, 0};
    ScreenBuffer::fixWide(ScreenBuffer::row);
    ScreenBuffer::repaint(ScreenBuffer::row, ScreenBuffer::row);
}

void eraseInLine() {
    switch (firstParamOrZero()) {
    case 0:
        ScreenBuffer::eraseLine(ScreenBuffer::row, ScreenBuffer::col);
        break;
    case 1:
        eraseToCursor();
        break;
    case 2:
        ScreenBuffer::eraseLine(ScreenBuffer::row, 0);
        break;
    default:
        break;
    }
}

// The whole screen, in origin mode too; the cursor stays.
void eraseInDisplay() {
    switch (firstParamOrZero()) {
    case 0:
        ScreenBuffer::eraseLine(ScreenBuffer::row, ScreenBuffer::col);
        eraseRows(ScreenBuffer::row + 1, Settings.statusRow);
        break;
    case 1:
        eraseRows(0, ScreenBuffer::row - 1);
        eraseToCursor();
        break;
    case 2:
        eraseRows(0, Settings.statusRow);
        break;
    default:
        break;
    }
}

// ---- VT102 cursor moves: they stop at the margins and never scroll ----

void cursorUp(int n) {
    int limit = ScreenBuffer::row >= scrollTop ? scrollTop : 0;
    int row = ScreenBuffer::row - n;
    moveCursor(row < limit ? limit : row, ScreenBuffer::col);
}

void cursorDown(int n) {
    int limit = ScreenBuffer::row <= scrollBottom ? scrollBottom : Settings.statusRow;
    int row = ScreenBuffer::row + n;
    moveCursor(row > limit ? limit : row, ScreenBuffer::col);
}

// VPA: the row alone, counted from the region's top in origin mode.
void rowPosition(int n) {
    int r = n - 1;
    if (originMode) {
        r += scrollTop;
        if (r > scrollBottom) r = scrollBottom;
    }
    moveCursor(r, ScreenBuffer::col);
}

// SU and SD: the region's lines move up or down by n, the cursor stays.
// Lines scrolled down come in empty, not from above the screen.
void scrollLines(int n, bool up) {
    int height = scrollBottom - scrollTop + 1;
    if (n > height) n = height;
    for (int i = 0; i < n; ++i) {
        if (up) {
            ScreenBuffer::scrollUp(scrollTop, scrollBottom, 1);
        } else {
            ScreenBuffer::scrollDown(scrollTop, scrollBottom);
            ScreenBuffer::markWritten(scrollTop);
            ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(scrollTop);
            for (int c = 0; c < Settings.columns; ++c) cells[c] = ScreenBuffer::Cell{0, 0, ScreenBuffer::erasePen.bg, 0};
        }
    }
    pendingWrap = false;
}

// CHT and CBT: n tab stops forward or back; the last column and column 0
// stop them.
void tabForward(int n) {
    pendingWrap = false;
    for (int i = 0; i < n && ScreenBuffer::col < lastColumn(); ++i) control('\t');
}

void tabBack(int n) {
    int c = ScreenBuffer::col;
    for (int i = 0; i < n && c > 0; ++i) {
        --c;
        while (c > 0 && !tabStop(c)) --c;
    }
    moveCursor(ScreenBuffer::row, c);
}

// REP: the last character written, n more times; at most a screenful.
void repeatLast(int n) {
    uint32_t ch = lastPrinted();
    if (ch == 0) return;
    int most = Settings.rows * Settings.columns;
    for (int i = 0; i < n && i < most; ++i) putCharacter(ch);
}

void cursorPosition() {
    int r = countParam(0) - 1;
    int c = countParam(1) - 1;
    if (originMode) {
        r += scrollTop;
        if (r > scrollBottom) r = scrollBottom;
    }
    moveCursor(r, c);
}

// CSI top ; bottom r: any region of two rows or more; the cursor goes home.
void setRegion() {
    int top = param(0) == 0 ? 0 : param(0) - 1;
    int bottom = param(1) == 0 ? Settings.statusRow : param(1) - 1;
    if (bottom > Settings.statusRow) bottom = Settings.statusRow;
    if (top >= bottom) return;
    scrollTop = top;
    scrollBottom = bottom;
    moveCursor(homeRow(), 0);
}

void setModes(bool on) {
    bool dec = privateMarker() == '?';
    if (privateMarker() != 0 && !dec) return;
    for (int i = 0; i < paramCount(); ++i) {
        int mode = param(i);
        if (dec) hostMode(mode, on);
        if (dec && mode == 1) cursorKeysApplication = on;
        if (dec && mode == 6) {
            originMode = on;
            moveCursor(homeRow(), 0);
        }
        if (dec && mode == 7) autoWrap = on;
        // DECANM reset: VT52 mode, until ESC <.
        if (dec && mode == 2 && !on) vt52 = true;
        // DECCOLM: the width stays the host's, but the screen is cleared,
        // the margins reset and the cursor homed, as the switch does.
        if (dec && mode == 3) {
            scrollTop = 0;
            scrollBottom = Settings.statusRow;
            eraseRows(0, Settings.statusRow);
            moveCursor(0, 0);
        }
        // The alternate screen: 47 and 1047 switch, 1049 also saves the
        // cursor on the way in and restores it on the way out, on the main
        // screen too (as xterm and tmux do: a program that left early and
        // leaves again at its end gets its cursor back).
        if (dec && (mode == 47 || mode == 1047 || mode == 1049)) {
            if (on && mode == 1049 && !ScreenBuffer::alternate) saveCursor();
            if (on) ScreenBuffer::enterAlternate();
            else ScreenBuffer::leaveAlternate();
            if (!on && mode == 1049) restoreCursor();
        }
        if (!dec && mode == 4) insertMode = on;
        if (!dec && mode == 20) newLineMode = on;
    }
}

// ---- the look ----

// 38 and 48: ;5;n a palette colour, ;2;r;g;b a true colour, and the same
// as sub-parameters: :5:n, :2::r:g:b or :2:r:g:b (the colour space left
// out).  Returns how many parameters after i were used.
int extendedColour(int i, uint32_t& colour) {
    auto part = [](int v) { return static_cast<uint32_t>(v > 255 ? 255 : v); };
    if (subParam(i + 1)) {
        int subs = 0;
        while (subParam(i + 1 + subs)) ++subs;
        if (param(i + 1) == 5 && subs >= 2) colour = 1 + static_cast<uint32_t>(param(i + 2) & 0xFF);
        if (param(i + 1) == 2 && subs >= 4) {
            const int r = i + subs - 2;  // the last three are red, green and blue
            colour = kTrueColour | part(param(r)) << 16 | part(param(r + 1)) << 8 | part(param(r + 2));
        }
        return subs;
    }
    if (param(i + 1) == 5 && i + 2 < paramCount()) {
        colour = 1 + static_cast<uint32_t>(param(i + 2) & 0xFF);
        return 2;
    }
    if (param(i + 1) == 2 && i + 4 < paramCount()) {
        colour = kTrueColour | part(param(i + 2)) << 16 | part(param(i + 3)) << 8 | part(param(i + 4));
        return 4;
    }
    return paramCount() - 1 - i;  // malformed: the rest of the sequence is dropped
}

void selectGraphicRendition() {
    int n = paramCount() == 0 ? 1 : paramCount();
    for (int i = 0; i < n; ++i) {
        int p = param(i);
        if (p == 38) {
            i += extendedColour(i, pen.fg);
            continue;
        }
        if (p == 48) {
            i += extendedColour(i, pen.bg);
            continue;
        }
        // 4:0 is no underline and 4:n an underline of style n; the other
        // sub-parameters have nothing to say here.
        if (p == 4 && subParam(i + 1) && param(i + 1) == 0) p = 24;
        while (subParam(i + 1)) ++i;
        if (p == 0) pen = Pen{};
        else if (applySgrAttribute(p, pen.attr)) continue;
        else if (p >= 30 && p <= 37) pen.fg = static_cast<uint32_t>(p - 30 + 1);
        else if (p == 39) pen.fg = 0;
        else if (p >= 40 && p <= 47) pen.bg = static_cast<uint32_t>(p - 40 + 1);
        else if (p == 49) pen.bg = 0;
        else if (p >= 90 && p <= 97) pen.fg = static_cast<uint32_t>(p - 90 + 9);
        else if (p >= 100 && p <= 107) pen.bg = static_cast<uint32_t>(p - 100 + 9);
    }
    ScreenBuffer::erasePen = Pen{0, 0, pen.bg};
}

// ---- characters in the row ----

void insertCharacters(int n) {
    int room = Settings.columns - ScreenBuffer::col;
    for (int i = 0; i < n && i < room; ++i) ScreenBuffer::insertChar(ScreenBuffer::row, ScreenBuffer::col);
    ScreenBuffer::repaint(ScreenBuffer::row, ScreenBuffer::row);
}

void deleteCharacters(int n) {
    int room = Settings.columns - ScreenBuffer::col;
    for (int i = 0; i < n && i < room; ++i) ScreenBuffer::deleteChar(ScreenBuffer::row, ScreenBuffer::col);
    ScreenBuffer::repaint(ScreenBuffer::row, ScreenBuffer::row);
}

void eraseCharacters(int n) {
    ScreenBuffer::markWritten(ScreenBuffer::row);
    ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(ScreenBuffer::row);
    for (int c = ScreenBuffer::col; c < Settings.columns && c < ScreenBuffer::col + n; ++c)
        cells[c] = ScreenBuffer::Cell{0, 0, ScreenBuffer::erasePen.bg, 0};
    ScreenBuffer::fixWide(ScreenBuffer::row);
    ScreenBuffer::repaint(ScreenBuffer::row, ScreenBuffer::row);
}

void insertLines(int n) {
    if (!insideRegion()) return;
    int room = scrollBottom - ScreenBuffer::row + 1;
    for (int i = 0; i < n && i < room; ++i) ScreenBuffer::scrollDown(ScreenBuffer::row, scrollBottom);
    moveCursor(ScreenBuffer::row, 0);
}

void deleteLines(int n) {
    if (!insideRegion()) return;
    int room = scrollBottom - ScreenBuffer::row + 1;
    for (int i = 0; i < n && i < room; ++i) ScreenBuffer::scrollUp(ScreenBuffer::row, scrollBottom, 1);
    moveCursor(ScreenBuffer::row, 0);
}

// ---- answers ----

// Device attributes: a VT102.
void answerAttributes() {
    if (privateMarker() == 0 && param(0) == 0) answer("\x1b[?6c");
}

void answerStatus() {
    if (privateMarker() != 0) return;
    if (param(0) == 5) {
        answer("\x1b[0n");
    } else if (param(0) == 6) {
        char text[40];
        snprintf(text, sizeof text, "\x1b[%d;%dR", ScreenBuffer::row - homeRow() + 1, ScreenBuffer::col + 1);
        answer(text);
    }
}

// DECREQTPARM: no parity, 8 bits, 38400 baud both ways, as a VT102 on a
// fast line would say.
void answerParameters() {
    int p = param(0);
    if (p == 0) answer("\x1b[2;1;1;128;128;1;0x");
    if (p == 1) answer("\x1b[3;1;1;128;128;1;0x");
}

void clearTabs() {
    int p = param(0);
    if (p == 0) setTabStop(ScreenBuffer::col, false);
    if (p == 3) clearTabStops();
}

// ---- saved cursor, resets, alignment ----

void saveCursor() {
    saved = SavedCursor{ScreenBuffer::row, ScreenBuffer::col, pen, {charsets[0], charsets[1]}, shift,
                        originMode, pendingWrap};
}

void restoreCursor() {
    pen = saved.pen;
    ScreenBuffer::erasePen = Pen{0, 0, pen.bg};
    charsets[0] = saved.charsets[0];
    charsets[1] = saved.charsets[1];
    shift = saved.shift;
    originMode = saved.originMode;
    moveCursor(saved.row, saved.col);
    pendingWrap = saved.pendingWrap && ScreenBuffer::col == lastColumn();
}

void softReset() {
    hostMode(25, true);
    insertMode = false;
    originMode = false;
    autoWrap = true;
    cursorKeysApplication = false;
    keypadApplication = false;
    pen = Pen{};
    ScreenBuffer::erasePen = Pen{};
    charsets[0] = charsets[1] = 'B';
    shift = 0;
    scrollTop = 0;
    scrollBottom = Settings.statusRow;
    saved = SavedCursor{};
}

// DECALN: every cell an E, margins the whole screen, cursor home.
void alignmentPattern() {
    scrollTop = 0;
    scrollBottom = Settings.statusRow;
    for (int r = 0; r <= Settings.statusRow; ++r) {
        ScreenBuffer::markWritten(r);
        ScreenBuffer::Cell* cells = ScreenBuffer::rowCells(r);
        for (int c = 0; c < Settings.columns; ++c) cells[c] = ScreenBuffer::Cell{'E', 0, 0, 0};
    }
    moveCursor(0, 0);
    ScreenBuffer::repaint(0, Settings.statusRow);
}

void reverseIndex() {
    pendingWrap = false;
    if (ScreenBuffer::row == scrollTop)
        ScreenBuffer::scrollDown(scrollTop, scrollBottom);
    else if (ScreenBuffer::row > 0)
        --ScreenBuffer::row;
}

void designate(int which, uint8_t final) {
    // '1' and '2' (the alternate ROM sets) show as ASCII and graphics.
    if (final == '0' || final == '2') charsets[which] = '0';
    else if (final == 'A') charsets[which] = 'A';
    else charsets[which] = 'B';
}

}  // namespace

void fullReset() {
    reset();
    softReset();
    for (int r = 0; r <= Settings.statusRow; ++r) ScreenBuffer::eraseLine(r, 0);
    moveCursor(0, 0);
}

void finish(uint8_t final) {
    if (intermediate() == '!' && final == 'p') {
        softReset();
        return;
    }
    if (intermediate() != 0) return;
    // Private sequences other than modes and reports are not a VT102's.
    if (privateMarker() != 0 && final != 'h' && final != 'l' && final != 'c' && final != 'n' && final != 'q') return;
    switch (final) {
    case 'A': cursorUp(countParam(0)); break;
    case 'B': cursorDown(countParam(0)); break;
    case 'C':
    case 'a': moveCursor(ScreenBuffer::row, ScreenBuffer::col + countParam(0)); break;
    case 'D': moveCursor(ScreenBuffer::row, ScreenBuffer::col - countParam(0)); break;
    case 'E': cursorDown(countParam(0)); moveCursor(ScreenBuffer::row, 0); break;
    case 'F': cursorUp(countParam(0)); moveCursor(ScreenBuffer::row, 0); break;
    case 'G':
    case '`': moveCursor(ScreenBuffer::row, countParam(0) - 1); break;
    case 'd': rowPosition(countParam(0)); break;
    case 'e': cursorDown(countParam(0)); break;
    case 'I': tabForward(countParam(0)); break;
    case 'Z': tabBack(countParam(0)); break;
    case 'S': scrollLines(countParam(0), true); break;
    case 'T':
        // With more parameters it is xterm's mouse highlighting.
        if (paramCount() <= 1) scrollLines(countParam(0), false);
        break;
    case 'b': repeatLast(countParam(0)); break;
    case 'H':
    case 'f': cursorPosition(); break;
    case 'r': setRegion(); break;
    case 'h': setModes(true); break;
    case 'l': setModes(false); break;
    case 'L': insertLines(countParam(0)); break;
    case 'M': deleteLines(countParam(0)); break;
    case 'K': pendingWrap = false; eraseInLine(); break;
    case 'J': pendingWrap = false; eraseInDisplay(); break;
    case 'P': pendingWrap = false; deleteCharacters(countParam(0)); break;
    case '@': pendingWrap = false; insertCharacters(countParam(0)); break;
    case 'X': pendingWrap = false; eraseCharacters(countParam(0)); break;
    case 'g': clearTabs(); break;
    case 'm': selectGraphicRendition(); break;
    case 'c':
        if (privateMarker() == '>') answerSecondaryAttributes();
        else answerAttributes();
        break;
    case 'q':
        if (privateMarker() == '>') answerVersion();
        break;
    case 'n': answerStatus(); break;
    case 'x': answerParameters(); break;
    case 's': saveCursor(); break;
    case 'u': restoreCursor(); break;
    default: break;  // LEDs, self tests and the rest: nothing to do
    }
}

void vt52Escape(uint8_t final) {
    switch (final) {
    case 'A': cursorUp(1); break;
    case 'B': cursorDown(1); break;
    case 'C': moveCursor(ScreenBuffer::row, ScreenBuffer::col + 1); break;
    case 'D': moveCursor(ScreenBuffer::row, ScreenBuffer::col - 1); break;
    // Graphics mode: the special graphics set, as a VT102 in VT52 mode has.
    case 'F': charsets[shift] = '0'; return;
    case 'G': charsets[shift] = 'B'; return;
    case 'H': moveCursor(0, 0); break;
    case 'I': reverseIndex(); break;
    case 'J':
        pendingWrap = false;
        ScreenBuffer::eraseLine(ScreenBuffer::row, ScreenBuffer::col);
        eraseRows(ScreenBuffer::row + 1, Settings.statusRow);
        break;
    case 'K':
        pendingWrap = false;
        ScreenBuffer::eraseLine(ScreenBuffer::row, ScreenBuffer::col);
        break;
    case 'Z': answer("\x1b/Z"); return;
    case '=': keypadApplication = true; return;
    case '>': keypadApplication = false; return;
    case '<': vt52 = false; return;
    default: return;  // the printer's sequences and the rest
    }
    ScreenBuffer::padToCursor();
    ScreenBuffer::placeCursor();
}

void vt52Address(int row, int col) {
    moveCursor(row, col);
    ScreenBuffer::padToCursor();
    ScreenBuffer::placeCursor();
}

void escapeFinal(uint8_t intermediateByte, uint8_t final) {
    if (intermediateByte == '(' || intermediateByte == ')') {
        designate(intermediateByte == '(' ? 0 : 1, final);
        return;
    }
    if (intermediateByte == '#') {
        if (final == '8') alignmentPattern();
        return;
    }
    if (intermediateByte != 0) return;
    switch (final) {
    case '7': saveCursor(); return;
    case '8': restoreCursor(); break;
    case 'D': lineFeed(); break;
    case 'E':
        control('\r');
        lineFeed();
        break;
    case 'M': reverseIndex(); break;
    case 'H': setTabStop(ScreenBuffer::col, true); return;
    case 'c': fullReset(); break;
    case '=': keypadApplication = true; return;
    case '>': keypadApplication = false; return;
    case 'Z': answer("\x1b[?6c"); return;
    default: return;  // ESC < (ANSI mode) and the rest
    }
    ScreenBuffer::padToCursor();
    ScreenBuffer::placeCursor();
}

}  // namespace Terminal
