// A KERMIT sender's send-init seen in the terminal: the remote ran
// `kermit -s` (or G-Kermit, or a board's loader) and waits for an answer.
// It starts a receive (autodownload), or, with that turned off, is held
// so that the receive command answers it at once.
#pragma once
#include <cstdint>

namespace KermitStart {
// Looks at one byte the terminal shows: true once a whole, good send-init
// packet has come (its check character is the byte).
bool watch(uint8_t byte);
// watch for each of count bytes in turn, up to the first that completes a
// send-init: the bytes looked at, and in *start whether one was completed
// (and autodownload is on).
int watchRun(const uint8_t* bytes, int count, bool* start);
// Forgets a packet half seen (another start took the bytes after it).
void reset();
// The send-init held, if one came in the last moments and no receive has
// taken it: its data field (NUL-terminated), length and number.  Taking it
// forgets it.
bool takeHeld(uint8_t* data, int* length, int* seq);
// Receives into the current directory at once, answering the held send-init.
void run();
}  // namespace KermitStart
