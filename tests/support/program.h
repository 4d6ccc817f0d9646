// Bringing the program up on the simulated platform for unit tests, and a
// few looks at its state.
#pragma once
#include <string>

// Sets the simulated free memory, runs start-up up to the terminal loop
// (banner shown, port open, tick clock installed, baud set, AnswerLine
// empty) and the loop's set-up (its three Tickers registered: message age
// -30000, banner shown, key poll timer and quiet time 0, cursor on the
// status row).  The loop itself is not entered.  Call Sim::reset() first;
// anything the test arranged on the simulated platform before (drives, line
// bytes, keys) is kept.  Every Ticker slot is released first, so a process
// may start the program again after another Sim::reset().
void StartProgram(unsigned long freeMemory = 655360);

// The start-up banner taken away, as its age running out does: nothing
// covers the screen, and the console shows the copy.
void TakeBannerAway();

// Runs n passes of the terminal loop.
void RunPasses(int n);

// Runs passes of the terminal loop until the simulated keyboard queue is
// empty and the receive ring holds nothing, at most maxPasses.  Returns the
// passes run.
int RunUntilQuiet(int maxPasses = 100000);

// A screen row of the ScreenBuffer as a repaint would show it: its cells
// up to the last character, empty cells as blanks ("" for a line never
// written), UTF-8 when that is the character set; not padded.
std::string BufferRowText(int row);

// The same, padded with blanks to the full width, as the console shows it.
std::string BufferRowPadded(int row);

// Hands each byte to the display path, as if received.
void ShowReceived(const std::string& bytes);
