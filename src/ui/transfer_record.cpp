/*
 * Defines the shared state through which the transfer window avoids needless redrawing.
 */
#include "ui/transfer_record.h"

namespace TransferWindow {
uint16_t kermitPacket = 0;
bool kermitPipelined = false;

uint16_t triesUsed = 0;
uint16_t triesLimit = 0;
bool frozen = false;
char lastFile[81];
char lastStatus[81];
int64_t lastBytesLeft = 0;
// No uint32_t block equals -1, so the next unfrozen update draws the count.
int64_t lastBlock = -1;
int16_t lastTries = -1;
}  // namespace TransferWindow
