// How a screen cell looks, and the two halves of a two-column character:
// one copy for the program's screen copy and for the console model, whose
// cells hold the same fields (ch, fg, bg, attr).
#pragma once
#include <cstdint>

// The attribute bits of a cell.  A colour is 0 for the terminal's default,
// 1 + n for palette colour n (0 to 255), or kTrueColour | 0xRRGGBB.
constexpr uint8_t kLineDrawing = 0x01;  // a DEC special-graphics letter (l k m j x q ...)
constexpr uint8_t kBold = 0x02;
constexpr uint8_t kUnderline = 0x04;
constexpr uint8_t kReverse = 0x08;
constexpr uint8_t kBlink = 0x10;
constexpr uint8_t kWide = 0x20;      // the left half of a two-column character
constexpr uint8_t kWideTail = 0x40;  // the right half: nothing of its own to draw
constexpr uint32_t kTrueColour = 0x01000000;

namespace WideCells {

// A two-column character cut in half loses both halves: each half without
// its other becomes an empty cell (ch empty) that keeps its background.
template <typename Cell>
inline void fix(Cell* cells, int columns, uint32_t empty) {
    for (int c = 0; c < columns; ++c) {
        bool head = (cells[c].attr & kWide) != 0;
        bool tail = (cells[c].attr & kWideTail) != 0;
        bool orphanHead = head && (c == columns - 1 || (cells[c + 1].attr & kWideTail) == 0);
        bool orphanTail = tail && (c == 0 || (cells[c - 1].attr & kWide) == 0);
        if (orphanHead || orphanTail) cells[c] = Cell{empty, 0, cells[c].bg, 0};
        if (head && !orphanHead) ++c;
    }
}

// Before width cells from col of a row of columns cells are written: the
// other half of a two-column character the write cuts is emptied.  Only the
// cells beside the write can hold one, so the row is not scanned.
template <typename Cell>
inline void cut(Cell* cells, int columns, int col, int width, uint32_t empty) {
    if (col > 0 && (cells[col].attr & kWideTail) != 0 && (cells[col - 1].attr & kWide) != 0)
        cells[col - 1] = Cell{empty, 0, cells[col - 1].bg, 0};
    const int end = col + width;
    if (end < columns && (cells[end - 1].attr & kWide) != 0 && (cells[end].attr & kWideTail) != 0)
        cells[end] = Cell{empty, 0, cells[end].bg, 0};
}

}  // namespace WideCells
