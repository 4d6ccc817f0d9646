// The transfer window's fields for the ZMODEM file in hand (the record's
// name, offset and size, and the tries), as both engines show them.
#pragma once
#include <cstdint>

namespace ZmodemWindow {
int16_t triesLeft();
// More tries used than the limit allows.
bool gaveUp();
// The file's line of the window with status beside it.
void show(const char* status);
}  // namespace ZmodemWindow
