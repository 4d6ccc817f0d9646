// The keyboard decoder: host terminal bytes -> MS-DOS keys.
//
// Plain bytes pass as they are; the VT/xterm sequences of the cursor and
// editing keys and F1..F10 become 0 followed by the IBM PC scan code; a lone
// ESC becomes 27 once kEscapeWait milliseconds pass with nothing after it;
// a UTF-8 key becomes its byte in the chosen character set, or is dropped.
// Pure: the caller passes the time, so the decoder never waits or reads a
// clock itself.
//
//   KeyDecoder::reset   fresh state, the host's encoding and the character set
//   KeyDecoder::feed    one byte from the host, at a time in milliseconds
//   KeyDecoder::next    the next key, or -1; settles a pending ESC when due
//   KeyDecoder::room    whether feed may be called without losing keys
#pragma once
#include <cstdint>

#include "platform/real/charset.h"

namespace KeyDecoder {

constexpr uint64_t kEscapeWait = 30;

// IBM PC scan codes of the extended keys.
constexpr uint8_t kScanF1 = 59;
constexpr uint8_t kScanF10 = 68;
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanPageUp = 73;
constexpr uint8_t kScanLeft = 75;
constexpr uint8_t kScanRight = 77;
constexpr uint8_t kScanEnd = 79;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanPageDown = 81;
constexpr uint8_t kScanInsert = 82;
constexpr uint8_t kScanDelete = 83;

void reset(bool hostUtf8, Charset::Set set);
void feed(uint8_t byte, uint64_t nowMs);
int next(uint64_t nowMs);
bool room();

}  // namespace KeyDecoder
