// How a screen cell looks, and the two halves of a two-column character:
// one copy for the program's screen copy and for the console model, whose
// cells hold the same fields (ch, fg, bg, attr).
#pragma once
#include <cstdint>

// The attribute bits of a cell.  A colour is 0 for the terminal's default,
// 1 + n for palette colour n (0 to 255), or kTrueColour | 0xRRGGBB.
constexpr uint16_t kLineDrawing = 0x01;  // a DEC special-graphics letter (l k m j x q ...)
constexpr uint16_t kBold = 0x02;
constexpr uint16_t kUnderline = 0x04;
constexpr uint16_t kReverse = 0x08;
constexpr uint16_t kBlink = 0x10;
constexpr uint16_t kWide = 0x20;      // the left half of a two-column character
constexpr uint16_t kWideTail = 0x40;  // the right half: nothing of its own to draw
constexpr uint16_t kDim = 0x80;
constexpr uint16_t kItalic = 0x100;
constexpr uint16_t kCrossedOut = 0x200;
constexpr uint16_t kConcealed = 0x400;  // drawn as a blank in its colours
// The attributes a cell shows (SGR), as against what it is (a half, a
// line-drawing letter).
constexpr uint16_t kShownAttributes = kBold | kUnderline | kReverse | kBlink | kDim | kItalic | kCrossedOut | kConcealed;
constexpr uint32_t kTrueColour = 0x01000000;

// SGR's attributes: what each number sets and clears (22 ends both bold
// and dim; 21 is a double underline, shown as one).
struct SgrAttribute {
    uint8_t code;
    uint16_t set;
    uint16_t clear;
};
constexpr SgrAttribute kSgrAttributes[] = {
    {1, kBold, 0},         {2, kDim, 0},         {3, kItalic, 0},          {4, kUnderline, 0},
    {5, kBlink, 0},        {6, kBlink, 0},       {7, kReverse, 0},         {8, kConcealed, 0},
    {9, kCrossedOut, 0},   {21, kUnderline, 0},  {22, 0, kBold | kDim},    {23, 0, kItalic},
    {24, 0, kUnderline},   {25, 0, kBlink},      {27, 0, kReverse},        {28, 0, kConcealed},
    {29, 0, kCrossedOut},
};

// Applies SGR number p to attr when it is one of the attributes; false when
// it is not (0, a colour, or unknown).
inline bool applySgrAttribute(int p, uint16_t& attr) {
    for (const SgrAttribute& a : kSgrAttributes) {
        if (a.code != p) continue;
        attr = static_cast<uint16_t>((attr | a.set) & ~a.clear);
        return true;
    }
    return false;
}

// The SGR number that turns each shown attribute on, in the order they are
// sent.
struct AttributeOn {
    uint16_t bit;
    uint8_t code;
};
constexpr AttributeOn kAttributesOn[] = {{kBold, 1},    {kDim, 2},     {kItalic, 3},     {kUnderline, 4},
                                         {kBlink, 5},   {kReverse, 7}, {kConcealed, 8},  {kCrossedOut, 9}};

// Characters joined to a cell's own (combining marks, what follows a
// zero-width joiner or a variation selector, the second letter of a flag):
// held in a ring of slots, the cell naming its slot (marks, 0 for none).
// A slot taken again for another cell no longer matches the first cell's
// character, which then shows alone.
constexpr int kJoinedMost = 6;
struct Joined {
    uint32_t base;  // the cell's character the slot was made for
    uint8_t count;
    uint32_t cp[kJoinedMost];
};

template <int N>
struct JoinedPool {
    Joined slots[N];
    int next = 0;

    const Joined* find(uint16_t marks, uint32_t base) const {
        if (marks == 0 || marks > N) return nullptr;
        const Joined& j = slots[marks - 1];
        return j.base == base ? &j : nullptr;
    }
    // Joins cp to a cell of character base and marks; returns the cell's marks.
    uint16_t join(uint16_t marks, uint32_t base, uint32_t cp) {
        Joined* j = const_cast<Joined*>(find(marks, base));
        if (j == nullptr) {
            next = next % N;
            j = &slots[next++];
            j->base = base;
            j->count = 0;
            marks = static_cast<uint16_t>(next);
        }
        if (j->count < kJoinedMost) j->cp[j->count++] = cp;
        return marks;
    }
    // The last character joined to the cell, 0 when none.
    uint32_t last(uint16_t marks, uint32_t base) const {
        const Joined* j = find(marks, base);
        return j != nullptr && j->count > 0 ? j->cp[j->count - 1] : 0;
    }
};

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
