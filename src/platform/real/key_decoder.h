// The keyboard decoder: host terminal bytes -> MS-DOS keys.
//
// A bracketed paste's ESC [ 200 ~ and ESC [ 201 ~ become Keys::kScanPasteStart
// and kScanPasteEnd, and an SGR mouse report ESC [ < b ; x ; y M (or m)
// becomes Keys::kScanMouse, its values kept for takeMouse.
// Plain bytes pass as they are; the VT/xterm sequences of the cursor and
// editing keys and F1..F12, plain or with Shift, Alt or Ctrl, become 0
// followed by the IBM PC scan code (platform/keys.h); a lone ESC becomes 27
// once the ESC wait passes with nothing after it.  An ESC followed in time by
// something else (Alt+key, a sequence not known here) becomes the escape
// prefix key followed by the other bytes as plain keys, so that it can go to
// the line as typed and never counts as the command key.  A UTF-8 key
// becomes its byte in the chosen character set, or its UTF-8 bytes when the
// set is UTF-8; a character the set lacks is counted as refused.
// Pure: the caller passes the time, so the decoder never waits or reads a
// clock itself.
//
//   KeyDecoder::reset          fresh state, the host's encoding and the character set
//   KeyDecoder::setEscapeWait  how long an ESC waits for the rest of a key (ms)
//   KeyDecoder::feed           one byte from the host, at a time in milliseconds
//   KeyDecoder::next           the next key, or -1; settles a pending ESC when due
//   KeyDecoder::room           whether feed may be called without losing keys
//   KeyDecoder::refused        characters the set could not hold since the last call
#pragma once
#include <cstdint>

#include "platform/keys.h"
#include "platform/real/charset.h"

namespace KeyDecoder {

// The ESC wait after reset, in milliseconds.
constexpr uint64_t kEscapeWait = 30;

void reset(bool hostUtf8, Charset::Set set);
void setEscapeWait(uint64_t ms);
void feed(uint8_t byte, uint64_t nowMs);
int next(uint64_t nowMs);
bool room();
// When a pending ESC settles into a key (ms, as fed), 0 when nothing waits
// for the time; and whether no decoded key waits.
uint64_t settlesAt();
bool empty();
int refused();
// The key next returned last came from the keypad (in application mode).
bool fromKeypad();
// The oldest mouse report not yet taken (each came as Keys::kScanMouse).
bool takeMouse(int* button, int* col, int* row, bool* release);

}  // namespace KeyDecoder
