// The transfer status window, the shared tries, bells and time estimate.
// The window's record is the namespace's fields; its operations sit beside them.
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

void open();
void showProtocol(bool crc);
void update(const char* fileName, uint32_t block, int16_t triesLeft, int64_t bytesLeft,
            const char* status);
void poll();
// The file row names the file and the backup an older file of that name
// was kept as (nothing more when kept is empty).
void showKept(const char* fileName, const char* kept);

// While a command runs a transfer: poll looks at the keyboard at most once
// per tick of the clock (a look that finds nothing costs a wait on the host;
// typed keys stay queued until the next look).  Without it every poll looks.
void limitLooks();
void endLimitLooks();
}  // namespace TransferWindow

void Beep(int count);
uint16_t EstimateTransferSeconds(int32_t bytes);
