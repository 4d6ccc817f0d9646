// The serial line driver behind device control on handle 3 and the modem
// control port.  The line is named by VASTREL_LINE:
//   /dev/...          a serial port (termios raw 8N1, exclusive, DTR kept at exit)
//   exec:COMMAND      COMMAND run by /bin/sh -c on a new 80x24 pseudo-terminal
//   tcp:HOST:PORT     a raw TCP connection
//   telnet:HOST:PORT  TCP with the telnet protocol
// unset or empty: the user's $SHELL (else /bin/sh) on a pseudo-terminal.
//
// Bytes are read in large non-blocking reads into our own buffer and handed
// out one per request; written bytes wait in an output buffer that is
// flushed without blocking.  Nothing here ever blocks the program.
//
//   LineDriver::configure     which line (before the first request)
//   LineDriver::request       a driver request (functions 0, 7, 9, 10, 11, 12)
//   LineDriver::modemControl  a write to the modem control port
//   LineDriver::setBreak      break condition on/off
//   LineDriver::pump          read what the descriptor has into the buffer
//   LineDriver::flush         write what the descriptor takes
//   LineDriver::pollFor       descriptor and events for the idle step's poll
//   LineDriver::errorText     why the line could not be opened ("" if it was)
//   LineDriver::shutdown      at exit: flush, end an exec child, close
#pragma once
#include <cstdint>

namespace LineDriver {

enum Kind : char { kNone = 'N', kSerial = 'S', kExec = 'X', kTcp = 'T', kTelnet = 'L' };

// value: the VASTREL_LINE value; nullptr or "" for the default shell.
void configure(const char* value);

// Returns the number of control bytes transferred, or -1 for a block too
// short for its function.  A read that finds nothing returns at once.
int request(uint8_t* block, int size);

void modemControl(uint8_t value);
void setBreak(bool on);

// True when new bytes arrived from the descriptor.
bool pump();
void flush();

// The descriptor to poll (-1 when none) and the events worth waiting for.
int pollFor(short* events);
// Milliseconds until the driver has something to do of its own (output held
// for a flush, a look for a serial port that went away); -1 when nothing.
long msUntilDue();

// Counts every byte handed out by a read request and taken by a write
// request: the idle step tells from it whether the program is moving data.
unsigned long traffic();

// A line that was open and has gone (hung up, child ended, closed).
bool dead();
Kind kind();
// An exec: line, or a serial line whose path leads to a pseudo-terminal.
bool pseudoTerminal();
const char* errorText();
// The termios speed constant set for the last speed code or standard rate,
// or 0 (a rate outside the table is set through termios2).
unsigned long serialSpeed();
// Process id of an exec: child (0 when none).
int childProcess();

// The state for Platform::lineState: 0 open, 1 gone, and its text.
int state(char* text, int size);

// At every exit: flush, end an exec child, close, remove the port's lock.
void shutdown();
// The lock file removed, async-signal-safe (a crash, a second signal).
void releaseQuickly();

// The screen's size for the line's program: an exec: pty gets it (and its
// program a SIGWINCH), a telnet: server that agreed to NAWS is sent it.
void setWindowSize(int rows, int columns);

// The TERM the line's programs are given: VASTREL_TERM (--term) when it is
// a terminal name, else xterm-256color; read by configure.
const char* terminalName();

}  // namespace LineDriver
