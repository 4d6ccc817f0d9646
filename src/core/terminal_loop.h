// The terminal loop: keyboard to line, line to screen.
#pragma once
#include <cstdint>

#include "machine/comm_port.h"  // ApplyParity
#include "machine/tick_clock.h"
#include "ui/typing.h"

// Registers and sets the loop's Tickers and puts the cursor on the status row.
void TerminalLoopSetUp();
// TerminalLoopSetUp, then TerminalPass for ever.
[[noreturn]] void TerminalLoop();
// One pass of the loop's step 4 (message age, capture, keys, burst); a pass
// that moved nothing ends in an idle step.
void TerminalPass();
// How long a pass that moved nothing may sleep, in ticks: until the first
// thing the loop waits on the time for is due (the message line's age,
// capture's write to disk, a line report held back), kNoTickLimit when none;
// a key or received text ends the sleep sooner.
int32_t TicksToSleep();
// Shows on the message line how many bytes a stalled line dropped, once
// for each new count.
void ReportDropped();
// Shows up to 5 received characters; returns how many.
int ReceiveBurst();
