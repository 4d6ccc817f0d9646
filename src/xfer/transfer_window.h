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
extern int32_t lastBytesLeft;
extern int16_t lastBlock;
extern int16_t lastTries;

void open();
void showProtocol(bool crc);
void update(const char* fileName, uint16_t block, int16_t triesLeft, int32_t bytesLeft,
            const char* status);
void poll();
}  // namespace TransferWindow

void Beep(int count);
uint16_t EstimateTransferSeconds(int32_t bytes);
