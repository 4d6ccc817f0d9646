// The console we provide in place of the original's firmware: an in-memory
// 24x80 ANSI console that interprets what the program writes (and what a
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
// Writing the last column moves the cursor to the next row at once (and
// scrolls when that row was the bottom of the scrolling region): the PC
// console's wrap, which the program's VT102 emulation relies on.
#pragma once
#include <cstdint>

namespace ConsoleModel {

constexpr int kRows = 24;
constexpr int kColumns = 80;

// Cell attribute bits.
constexpr uint8_t kLineDrawing = 0x01;  // ch is a DEC line-drawing letter (l k m j x q ...)
constexpr uint8_t kBold = 0x02;
constexpr uint8_t kUnderline = 0x04;
constexpr uint8_t kReverse = 0x08;
constexpr uint8_t kBlink = 0x10;

struct Cell {
    uint8_t ch;    // 32 for an empty cell
    uint8_t attr;
};

void reset();
void put(uint8_t ch);

const Cell& cell(int row, int col);
int cursorRow();
int cursorCol();

// Bells rung since reset.
unsigned long bellCount();

// Change tracking for the renderer: a counter that grows with every change
// of a row's cells.
unsigned long rowVersion(int row);

// A row's characters as text (line-drawing cells as their letters), 80 long.
// Writes 81 bytes into out (NUL-terminated) and returns out.
char* rowText(int row, char* out);

}  // namespace ConsoleModel
