// Sending one file with the XMODEM block protocol, in a batch after the
// MODEM7 name exchange, in SOLVAR mode with the statistics block.
#pragma once
#include <cstdint>

// Set by the transmit command in SOLVAR mode; cleared for the rest of the
// command when a receiver does not acknowledge a statistics block.
extern bool offerStatistics;

// YMODEM: the empty block 0 that ends a batch, at the receiver's "C".
void EndYmodemBatch();

// 0 when every block and the end of file went out, -1 on failure.
// size: the directory's figure, which stops at 4 GiB - 1; a file of that
// size or more is measured again when it is opened.
int16_t SendOneFile(const char* path, bool batch, int64_t size);
