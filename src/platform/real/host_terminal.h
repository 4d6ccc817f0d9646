// The host terminal: the user's keyboard (stdin) and screen (stdout).
//
//   HostTerminal::start         character set chosen; raw mode, signal handlers, renderer
//                               and key decoder set up
//   HostTerminal::setSignalKeys Ctrl-C, Ctrl-Z, Ctrl-\ as signals (on) or as keys (off)
//   HostTerminal::drawIfDue     draw the console when it changed and 1/60 s has passed
//   HostTerminal::drawIfQuiet   the same before the program sleeps, after a shorter pause
//   HostTerminal::pumpKeys      read what stdin has; true when bytes arrived
//   HostTerminal::readKey       the next decoded key, or -1
//   HostTerminal::pollFor       stdin and the events worth waiting for
//   HostTerminal::pollOutput    the host terminal while a draw waits for it
//   HostTerminal::checkSignals  ends the program after SIGTERM, SIGHUP, SIGINT, SIGQUIT
//   HostTerminal::giveBack      last draw, terminal restored, cursor left where the program had it
#pragma once
#include <cstdint>

namespace HostTerminal {

void start();
// For a program without a screen: the character set and the signal
// handlers only; nothing is drawn, no key is read, started() stays false.
void startWithoutScreen();
bool started();
// The character set of the remote's text, chosen at start (Charset::Set).
int characterSet();

bool signalKeys();
void setSignalKeys(bool on);

void drawIfDue();
void drawIfQuiet();
bool pumpKeys();
int readKey();
// The key readKey returned last came from the keypad.
bool keyFromKeypad();
// The oldest mouse report not yet taken.
bool mouseEvent(int* button, int* col, int* row, bool* release);
int pollFor(short* events);
// The host terminal's descriptor and POLLOUT while a draw waits to go out; -1 otherwise.
int pollOutput(short* events);
void checkSignals();
void giveBack();

// Milliseconds until the host terminal has something to do of its own (a
// draw held back for its pause, a lone ESC to settle); -1 when nothing.
long msUntilDue();

// Milliseconds of the monotonic clock, and of its coarse kind (a few ms a
// step, and much cheaper to read).
uint64_t nowMs();
uint64_t coarseMs();

}  // namespace HostTerminal
