// The terminal emulation: printable characters, control characters and the
// VT102 subset of ESC [ sequences, kept in step on the console and in the
// ScreenBuffer.
#include "screen/terminal.h"

#include <cstdio>

#include "capture/capture.h"
#include "core/settings.h"
#include "core/startup.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "screen/screen.h"

namespace Terminal {

int state = 0;
int scrollTop = 0;
int scrollBottom = 23;
bool autoWrap = true;
bool originMode = false;
bool cursorKeysApplication = false;
bool keypadApplication = false;

namespace {

constexpr int kMaxParams = 40;
constexpr uint16_t kTypeFilter = 1;
constexpr uint16_t kTypeVt102 = 2;

// One slot past the list catches the digits of parameters beyond the
// fortieth, which are dropped.
uint8_t params[kMaxParams + 1];
int paramCount = 0;
int readPosition = 0;
bool digitSeen = false;
bool privateMarker = false;  // a '?' in the sequence: DEC private modes

bool isVt102() { return Settings.terminalType == kTypeVt102; }

int lastColumn() { return Settings.columns - 1; }

// Below the scrolling region insert and delete line have no lines to move
// (a VT102 ignores them there); the console must not be scrolled either.
bool belowRegion() { return ScreenBuffer::row > scrollBottom; }

bool fullScreenRegion() { return scrollTop == 0 && scrollBottom == Settings.statusRow; }

// The region scrolls up by one line.  The console scrolls a full screen by
// itself (after an LF or its own wrap at the last row); a smaller region is
// scrolled on the console with delete and insert line.
void scrollRegionUp() {
    if (fullScreenRegion()) {
        ScreenBuffer::scrollUp(scrollTop, scrollBottom, 0);
    } else {
        ScreenBuffer::scrollUp(scrollTop, scrollBottom, 1);
        ScreenBuffer::placeCursor();
    }
}

// Automatic wrap at the region's bottom.  When that is the last row the
// console has wrapped and scrolled its whole screen by itself: the copy
// scrolls the region, and the rows above the region, which the console moved
// too, are put back.
void wrapRegionUp() {
    if (scrollBottom != Settings.statusRow) {
        scrollRegionUp();
        return;
    }
    ScreenBuffer::scrollUp(scrollTop, scrollBottom, 0);
    if (scrollTop > 0) ScreenBuffer::repaint(0, scrollTop - 1);
}

int firstParamOrZero() { return hasParam() != 0 ? nextParam() : 0; }

void blankToCursor() {
    int k = ScreenBuffer::col;
    ScreenBuffer::col = 0;
    ScreenBuffer::placeCursor();
    for (int i = 0; i < k; ++i) putPrintable(' ');
}

void eraseRows(int first, int last) {
    for (int r = first; r <= last; ++r) ScreenBuffer::eraseLine(r, 0);
}

void cursorUp(int n) {
    for (int i = 0; i < n; ++i) {
        if (ScreenBuffer::row > scrollTop)
            --ScreenBuffer::row;
        else
            ScreenBuffer::scrollDown(scrollTop, scrollBottom);
    }
}

void cursorDown(int n) {
    for (int i = 0; i < n; ++i) {
        if (ScreenBuffer::row < scrollBottom)
            ++ScreenBuffer::row;
        else
            ScreenBuffer::scrollUp(scrollTop, ScreenBuffer::row, 1);
    }
}

void cursorRight(int n) {
    for (int i = 0; i < n && ScreenBuffer::col < lastColumn(); ++i) ++ScreenBuffer::col;
}

void cursorLeft(int n) {
    for (int i = 0; i < n && ScreenBuffer::col > 0; ++i) --ScreenBuffer::col;
}

// CSI row ; col H (and f): a parameter of 0 counts as 1.
void cursorPosition() {
    int r = nextParam();
    int c = nextParam();
    r = (r == 0 ? 1 : r) - 1;
    c = (c == 0 ? 1 : c) - 1;
    if (originMode) {
        r += scrollTop;
        if (r > scrollBottom) r = scrollBottom;
    } else if (r > Settings.statusRow) {
        r = Settings.statusRow;
    }
    if (c > lastColumn()) c = lastColumn();
    ScreenBuffer::row = r;
    ScreenBuffer::col = c;
}

// CSI top ; bottom r: regions of fewer than three rows mean the whole screen.
void setRegion() {
    int t = nextParam();
    int b = nextParam();
    int top = t == 0 ? 0 : t - 1;
    int bottom = b == 0 ? Settings.statusRow : b - 1;
    if (top > Settings.statusRow) top = 0;
    if (bottom > Settings.statusRow) bottom = Settings.statusRow;
    if (bottom < top + 2) {
        top = 0;
        bottom = Settings.statusRow;
    }
    scrollTop = top;
    scrollBottom = bottom;
}

void setModes(bool on) {
    while (hasParam() != 0) {
        int mode = nextParam();
        if (mode == 6) originMode = on;
        if (mode == 7) autoWrap = on;
        if (mode == 1 && privateMarker) cursorKeysApplication = on;
    }
}

void eraseInLine() {
    switch (firstParamOrZero()) {
    case 0:
        ScreenBuffer::eraseLine(ScreenBuffer::row, ScreenBuffer::col);
        break;
    case 1:
        blankToCursor();
        break;
    case 2:
        ScreenBuffer::eraseLine(ScreenBuffer::row, 0);
        break;
    default:
        break;
    }
}

void eraseInDisplay() {
    int top = originMode ? scrollTop : 0;
    int bottom = originMode ? scrollBottom : Settings.statusRow;
    switch (firstParamOrZero()) {
    case 0:
        ScreenBuffer::eraseLine(ScreenBuffer::row, ScreenBuffer::col);
        eraseRows(ScreenBuffer::row + 1, bottom);
        break;
    case 1:
        eraseRows(top, ScreenBuffer::row - 1);
        blankToCursor();
        break;
    case 2:
        eraseRows(top, bottom);
        ScreenBuffer::row = 0;
        ScreenBuffer::col = 0;
        break;
    default:
        break;
    }
}

void deleteCharacters(int n) {
    for (int i = 0; i < n; ++i) ScreenBuffer::deleteChar(ScreenBuffer::row, ScreenBuffer::col);
    ScreenBuffer::repaint(ScreenBuffer::row, ScreenBuffer::row);
}

// Device attributes: the answer names the version, without parity.
void answerAttributes() {
    char answer[16];
    snprintf(answer, sizeof answer, "[T%s]", kVersionText);
    for (const char* p = answer; *p != '\0'; ++p) CommPort::send(static_cast<uint8_t>(*p));
}

void startSequence() {
    paramCount = 0;
    readPosition = 0;
    digitSeen = false;
    privateMarker = false;
    params[0] = 0;
    state = 2;
}

void afterEscape(uint8_t ch) {
    // ESC followed by anything but [ is swallowed with that one byte; the
    // keypad modes are noted on the way.
    switch (ch & 0x7F) {
    case '[': startSequence(); return;
    case '=': keypadApplication = true; break;
    case '>': keypadApplication = false; break;
    default: break;
    }
    state = 0;
}

void inSequence(uint8_t ch) {
    ch &= 0x7F;
    if (ch == '?') {
        privateMarker = true;
        return;
    }
    if (ch >= '0' && ch <= '9') {
        params[paramCount] = static_cast<uint8_t>(params[paramCount] * 10 + (ch - '0'));
        digitSeen = true;
        return;
    }
    if (ch == ';') {
        if (paramCount < kMaxParams) ++paramCount;
        params[paramCount] = 0;
        digitSeen = false;
        return;
    }
    if (digitSeen && paramCount < kMaxParams) ++paramCount;
    state = 0;
    finish(ch);
    ScreenBuffer::padToCursor();
    ScreenBuffer::placeCursor();
}

}  // namespace

void reset() {
    autoWrap = true;
    originMode = false;
    cursorKeysApplication = false;
    keypadApplication = false;
    state = 0;
}

int nextParam() { return readPosition < paramCount ? params[readPosition++] : 1; }

int hasParam() { return readPosition < paramCount ? 1 : 0; }

void putPrintable(uint8_t ch) {
    ScreenBuffer::rowCells(ScreenBuffer::row)[ScreenBuffer::col] = ch;
    if (autoWrap) {
        Console::put(ch);
        if (++ScreenBuffer::col == Settings.columns) {
            ScreenBuffer::col = 0;
            bool belowRegion = ScreenBuffer::row > scrollBottom;
            if (++ScreenBuffer::row > scrollBottom) {
                if (!belowRegion) {
                    ScreenBuffer::row = scrollBottom;
                    wrapRegionUp();
                } else if (ScreenBuffer::row > Settings.statusRow) {
                    // Below the region the console wraps and scrolls its
                    // whole screen by itself at the last row.
                    ScreenBuffer::row = Settings.statusRow;
                    ScreenBuffer::scrollUp(0, Settings.statusRow, 0);
                }
            }
            ScreenBuffer::placeCursor();
        }
        return;
    }
    if (ScreenBuffer::row == Settings.statusRow && ScreenBuffer::col == lastColumn()) return;
    Console::put(ch);
    if (++ScreenBuffer::col == Settings.columns) {
        ScreenBuffer::col = lastColumn();
        ScreenBuffer::placeCursor();
    }
}

void lineFeed() {
    int bottom = scrollBottom;
    if (ScreenBuffer::row > bottom) {
        // Below the scrolling region the cursor moves down to the last row
        // and nothing scrolls.
        if (ScreenBuffer::row < Settings.statusRow) {
            ++ScreenBuffer::row;
            Console::put('\n');
        }
    } else if (ScreenBuffer::row + 1 > bottom) {
        if (fullScreenRegion()) Console::put('\n');
        scrollRegionUp();
    } else {
        ++ScreenBuffer::row;
        Console::put('\n');
    }
    ScreenBuffer::padToCursor();
}

void control(uint8_t ch) {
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
    case '\t': {
        // The blanks overwrite; a tab that cannot move (automatic wrap off at
        // the last column) ends there.
        int before;
        do {
            before = ScreenBuffer::col;
            putPrintable(' ');
        } while (ScreenBuffer::col % 8 != 0 && ScreenBuffer::col != before);
        return;
    }
    case '\b':
        if (ScreenBuffer::col > 0) {
            --ScreenBuffer::col;
            Console::put('\b');
        } else if (ScreenBuffer::row > 0) {
            // A jump to the end of the row above: like after a cursor
            // sequence, text written there must survive a repaint.
            --ScreenBuffer::row;
            ScreenBuffer::col = lastColumn();
            ScreenBuffer::padToCursor();
            ScreenBuffer::placeCursor();
        }
        return;
    case '\a':
        Console::put('\a');
        return;
    case 0:
        return;
    case 27:
        if (isVt102())
            state = 1;
        else
            Console::put(ch);
        return;
    case 24:
        if (isVt102())
            state = 0;
        else
            Console::put(ch);
        return;
    default:
        if (Settings.terminalType != kTypeFilter) Console::put(ch);
        state = 0;
        return;
    }
}

void finish(uint8_t final) {
    switch (final) {
    case 'A':
        cursorUp(nextParam());
        break;
    case 'B':
        cursorDown(nextParam());
        break;
    case 'C':
        cursorRight(nextParam());
        break;
    case 'D':
        cursorLeft(nextParam());
        break;
    case 'H':
    case 'f':
        cursorPosition();
        break;
    case 'r':
        setRegion();
        break;
    case 'h':
        setModes(true);
        break;
    case 'l':
        setModes(false);
        break;
    case 'L':
        if (belowRegion()) break;
        for (int n = nextParam(); n > 0; --n) ScreenBuffer::scrollDown(ScreenBuffer::row, scrollBottom);
        break;
    case 'M':
        if (belowRegion()) break;
        for (int n = nextParam(); n > 0; --n) ScreenBuffer::scrollUp(ScreenBuffer::row, scrollBottom, 1);
        break;
    case 'K':
        eraseInLine();
        break;
    case 'J':
        eraseInDisplay();
        break;
    case 'P':
        deleteCharacters(nextParam());
        break;
    case 'c':
        answerAttributes();
        break;
    default:
        // "m" (no character attributes) and every other final are ignored.
        break;
    }
}

void show(uint8_t ch) {
    if (Settings.terminalType == 3) {
        auto low = static_cast<uint8_t>(ch & 0x7F);
        if (low < 32 && ch != '\r' && ch != '\n') {
            show('<');
            if ((ch & 0x80) != 0) show('~');
            show(static_cast<uint8_t>('0' + low / 10));
            show(static_cast<uint8_t>('0' + low % 10));
            show('>');
            return;
        }
        if ((ch & 0x80) != 0) {
            show('~');
            ch = low;
        }
    }
    if (Capturing) CaptureChar(ch);
    if (ch < 32) {
        control(ch);
        return;
    }
    switch (state) {
    case 0:
        putPrintable(ch);
        break;
    case 1:
        afterEscape(ch);
        break;
    default:
        inSequence(ch);
        break;
    }
}

}  // namespace Terminal
