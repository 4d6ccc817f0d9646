// The Y command: directory listing with sizes, dates and transfer times.
#pragma once
#include "files/file_names.h"

void ListDirectory();
void FormatFileDate(const FindData* data);

// The window the listing and the W command draw over the upper screen rows:
// frame over rows 0..kBottom, list area kFirstRow..kLastRow scrolling up.
namespace ListWindow {
constexpr int kBottom = 16;
constexpr int kFirstRow = 3;
constexpr int kLastRow = 15;
constexpr int kTextColumn = 3;
// The list row after row; past the last row the area scrolls and it stays last.
int advance(int row);
}  // namespace ListWindow
