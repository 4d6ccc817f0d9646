// Typed keys to the line, for the terminal loop and for the commands that
// keep the keyboard live while they run.
#pragma once
#include <cstdint>

#include "machine/tick_clock.h"

// Time since the keyboard was last looked at (every pass of the loop).
extern Ticker keyPollTimer;

// How much older each typed or received character makes a message (ms).
constexpr int32_t kCharacterAge = 500;

// The key waiting at the keyboard, else 0.
int ReadTypedKey();
// Every key waiting at the keyboard, while the line has room, goes out as
// typed; the look ends at the command key, which is returned (else 0).
// moved is set when a key was taken.
int TypeWaitingKeys(bool* moved);
void SendTyped(uint8_t ch);
// A plain key typed at the terminal: SendTyped, but Return in the remote's
// new line mode sends CR LF.
void SendKey(uint8_t ch);
// An extended key (PC scan code) as the terminal type sends it: the VT102's
// sequence, or the code + 128 of the other types.
void SendExtendedKey(uint8_t scan);
// A keypad key: ESC O and its letter while the remote has the keypad in
// application mode (VT types), else its character.
void SendKeypadKey(uint8_t ch);
