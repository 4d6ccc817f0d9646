// The renderer: draws the console model on the host terminal's main screen,
// the 24x80 model at the top left, sending only the cells that changed since
// the last draw.  Pure: it writes the bytes into the caller's buffer.
//
//   Renderer::reset    host encoding, character set, host size; next draw is whole
//   Renderer::resize   new host size (after SIGWINCH); next draw is whole
//   Renderer::changed  whether the model differs from what was drawn
//   Renderer::render   the bytes that bring the host screen up to date
//   Renderer::pushLines the bytes that hand the lines scrolled off since the
//                      last draw to the host's scrollback, as many as fit; 0
//                      when none is waiting
//   Renderer::finish   the bytes that hand the terminal back: attributes and
//                      character set reset, cursor shown where the model has it
#pragma once
#include <cstddef>

#include "platform/real/charset.h"

namespace Renderer {

// Enough for a whole-screen draw with every cell changing attributes.
constexpr size_t kCapacity = 65536;

void reset(bool hostUtf8, Charset::Set set, int hostRows, int hostColumns);
void resize(int hostRows, int hostColumns);
bool changed();
size_t render(char* out, size_t capacity);
size_t pushLines(char* out, size_t capacity);
// The lines scrolled off since the last draw or push that pushLines would hand on.
unsigned long linesWaiting();
size_t finish(char* out, size_t capacity);

}  // namespace Renderer
