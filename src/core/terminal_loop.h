// The terminal loop: keyboard to line, line to screen.
#pragma once
#include <cstdint>
#include "machine/tick_clock.h"

extern Ticker keyPollTimer;

// Registers and sets the loop's Tickers and puts the cursor on the status row.
void TerminalLoopSetUp();
// TerminalLoopSetUp, then TerminalPass for ever.
[[noreturn]] void TerminalLoop();
// One pass of the loop's step 4 (message age, capture, keys, burst); a pass
// that moved nothing ends in an idle step.
void TerminalPass();
// A key when the keyboard is due for a look, else 0.
int ReadTypedKey();
// Every key waiting at the keyboard, while the line has room, goes out as
// typed; the look ends at the command key, which is returned (else 0).
// moved is set when a key was taken.
int TypeWaitingKeys(bool* moved);
// Shows on the message line how many bytes a stalled line dropped, once
// for each new count.
void ReportDropped();
void SendTyped(uint8_t ch);
// An extended key (PC scan code) as the terminal type sends it: the VT102's
// sequence, or the code + 128 of the other types.
void SendExtendedKey(uint8_t scan);
// A keypad key: ESC O and its letter while the remote has the keypad in
// application mode (VT types), else its character.
void SendKeypadKey(uint8_t ch);
// Shows up to 5 received characters; returns how many.
int ReceiveBurst();
uint8_t ApplyParity(uint8_t ch, uint16_t parity);
