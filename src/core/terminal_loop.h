// The terminal loop: keyboard to line, line to screen.
#pragma once
#include <cstdint>
#include "machine/tick_clock.h"

extern Ticker keyPollTimer;

// Registers and sets the loop's Tickers and puts the cursor on the status row.
void TerminalLoopSetUp();
// TerminalLoopSetUp, then TerminalPass for ever.
[[noreturn]] void TerminalLoop();
// One pass of the loop's step 4 (message age, capture, key, burst).
void TerminalPass();
int ReadTypedKey();
void SendTyped(uint8_t ch);
void ReceiveBurst();
uint8_t ApplyParity(uint8_t ch, uint16_t parity);
