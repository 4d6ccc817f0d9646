// The console we provide in place of the original's firmware: an in-memory
// ANSI console (24x80 at start, up to 100x255) that interprets what the program writes (and what a
// remote passes through in the None and Filter terminal types).  The real
// platform's renderer draws it on the host terminal; tests read its cells.
//
// Understood: ESC < ; ESC ) 0 / ESC ( B and friends; SO, SI; CR, LF (scroll
// at the last row or the scrolling region's bottom), BS, BEL, HT; automatic
// wrap at column 80; CSI row;col H and f, A B C D, K, J, L, M, P, @, r, m
// (SGR), h/l modes 6 and 7; also ESC 7/8 (save and restore the cursor),
// ESC D/E/M (index, next line, reverse index), ESC c (reset), CSI G, d, X;
// anything else, control strings (ESC ] ... BEL or ESC \) included, is
// consumed without effect.
//
// Writing the last column leaves the cursor there with a wrap pending, as a
// VT102 does: the next printable character starts the next row (scrolling
// at the region's bottom); a cursor move, CR, BS or LF ends the pending wrap.
//
// Cells carry colours (SGR 30-37, 38;5;n, 38;2;r;g;b, 39, 40-49, 90-107)
// and erased cells take the current background.  With setUtf8 on, bytes of
// 128 and above are read as UTF-8 into code points (two-column characters
// take two cells); otherwise a cell holds the byte as written.
#pragma once
#include <cstdint>

#include "platform/cell_look.h"
#include "platform/platform.h"

namespace ConsoleModel {

// The size at start; the platform makes it the host terminal's (resize).
constexpr int kRows = 24;
constexpr int kColumns = 80;
constexpr int kMaxRows = 100;
constexpr int kMaxColumns = 255;

// Cell attribute bits (platform/cell_look.h).
using ::kBlink;
using ::kBold;
using ::kLineDrawing;
using ::kReverse;
using ::kTrueColour;
using ::kUnderline;
using ::kWide;
using ::kWideTail;

// Colours: 0 default, 1 + n palette colour n, kTrueColour | 0xRRGGBB.
struct Cell {
    uint32_t ch;   // 32 for an empty cell
    uint32_t fg;
    uint32_t bg;
    uint16_t attr;
    uint16_t marks = 0;  // the characters joined to ch (cell_look.h), 0 when none
};

void reset();
void put(uint8_t ch);
// count bytes, as put would take them one by one; runs of plain text go to
// their cells at once.
void write(const uint8_t* bytes, int count);
void setUtf8(bool on);

// The size in use, and a new one (at most kMaxRows x kMaxColumns): what fits
// stays, what comes into view is empty, the region is the whole screen.
int rows();
int columns();
void resize(int rows, int columns);

// Full-screen scrolls (a line leaving the top of the whole screen) since
// reset; the renderer hands those lines to the host terminal's scrollback.
unsigned long scrollCount();
// The cells of the line that scrolled off as number n (counted as
// scrollCount counts), while it is among the last 128; nullptr after.
const Cell* scrolledLine(unsigned long n);
// A line the program hands on as scrolled off (the console's own screen did
// not scroll): kept and counted as the console's own are, in order.  count
// cells; the rest of the line is blank.
void keepScrolled(const Platform::ScrolledCell* cells, int count);
// Whether kept line n was handed on so (the console's rows did not move).
bool scrolledHandedOn(unsigned long n);
// The top rows the program's own drawing covers: while any are, the lines
// it hands on wait (the renderer pushes none), and when more than are kept
// wait, the oldest goes rather than break the cover on the host.
void setCovered(int rows);
int covered();
// The lines before number n have reached the host terminal.
void scrolledTaken(unsigned long n);
// Called when a line is about to leave the top while the 128 kept lines are
// all still to be taken: the handler hands them on then, so that none is
// lost however long the burst.  Without one the oldest kept line goes.
void setRingFullHandler(void (*handler)());

const Cell& cell(int row, int col);
// The characters joined to a cell's own, nullptr when none.
const Joined* joined(const Cell& cell);
int cursorRow();
int cursorCol();

// What the program asks of the host terminal in DEC private modes: the
// cursor shown (25), pastes bracketed (2004), mouse tracking (1000, 1002,
// 1003; 0 off) and its SGR encoding (1006).
bool cursorVisible();
// The window title (OSC 0 or 2), printable characters only (bytes, or code
// points in UTF-8), at most kTitleMax; its version grows with every setting.
constexpr int kTitleMax = 120;
const uint32_t* title(int* length);
unsigned long titleVersion();
bool bracketedPaste();
int mouseTracking();
bool mouseSgr();

// Bells rung since reset.
unsigned long bellCount();

// Change tracking for the renderer: a counter that grows with every change
// of a row's cells.
unsigned long rowVersion(int row);

// A row's characters as text (line-drawing cells as their letters),
// columns() long.  Writes columns() + 1 bytes into out (NUL-terminated) and
// returns out.
char* rowText(int row, char* out);

}  // namespace ConsoleModel
