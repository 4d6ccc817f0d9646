// The transfer window's record: the tries all engines share, what the
// window shows now, and the KERMIT link of the time estimate.  Apart from the
// window's operations so that the prompts, which draw over the window, can
// tell it to write its status again.
#pragma once
#include <cstdint>

namespace TransferWindow {
extern uint16_t triesUsed;
extern uint16_t triesLimit;
extern bool frozen;
extern char lastFile[81];
extern char lastStatus[81];
extern int64_t lastBytesLeft;
extern int64_t lastBlock;
extern int16_t lastTries;

// The KERMIT link the time estimate assumes while a transfer runs: the
// packet length and whether packets are pipelined (a window or a stream).
// kermitPacket 0: the link the settings would offer.
extern uint16_t kermitPacket;
extern bool kermitPipelined;
}  // namespace TransferWindow
