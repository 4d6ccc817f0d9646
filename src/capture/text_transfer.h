// ASCII text send and receive.
#pragma once
#include <cstdint>

void SendTextFile();
void ReceiveTextFile();

// The next received character (0..255); -1 when the line stays quiet for
// n times 10 ms.  A character already waiting is returned at once.
int WaitEcho(int n);
// Holds a sender after the remote's XOFF: the first received character that
// is not XOFF, or the command key's code when the user presses it.
int WaitAfterXoff();
// A received character to the screen (and capture) during a transfer.
void ShowReceived(uint8_t ch);
// When set, ShowReceived hands it each character too: a script running a
// text send keeps what the remote answers meanwhile for its expect.
extern void (*ShowReceivedHook)(uint8_t ch);
// The next byte of a text file, NUL bytes passed over; 0 at its end and at SUB.
int ReadTextByte(int file);
