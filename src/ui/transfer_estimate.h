// The time a transfer takes on this line, and the progress the window shows.
//
// The fixed estimate (EstimateTransferSeconds) counts a third of a second for
// every block, which a fast line never spends; so once blocks flow the rate
// is measured, and the time left is what is left at that rate.  Before any
// measurement a slow serial line (9600 bit/s or less) gets the fixed
// estimate, a faster one the time of its bytes without the turnarounds, and
// a pty or a network line, whose baud rate means nothing, none.  A measurement holds for later
// transfers and the directory listing while the mode (and on a serial line
// the baud rate) stays the same.
//
//   TransferEstimate::begin      a window opens: no file in progress
//   TransferEstimate::note       the count of bytes left, as the window is given it
//   TransferEstimate::seconds    the time to move a number of bytes, -1 when unknown
//   TransferEstimate::drawProgress  bytes done, share done and rate in the window's bottom edge
#pragma once
#include <cstdint>

namespace TransferEstimate {

void begin();
void note(int64_t bytesLeft);
int32_t seconds(int64_t bytes);
void drawProgress();

// The last measurement, for tests: bytes per second, 0 when none holds.
uint32_t measuredRate();
// Forget every measurement (a new start of the program in the tests).
void forget();

}  // namespace TransferEstimate

// The fixed estimate: seconds (at least 1) to move bytes at the
// baud rate in the transfer mode, a third of a second for each block's turnaround.
uint16_t EstimateTransferSeconds(int32_t bytes);
