// The platform: what the operating system, the serial driver, the console
// firmware and the 60 Hz interrupt give the program.  Everything above
// src/platform is written against this header and dos.h only; two
// implementations exist, the real one (Linux) and the simulated one (tests).
//
// Services:
//   deviceControl      serial driver requests on handle 3 (functions 0, 7, 9, 10,
//                      and the block functions 11, 12)
//   outPort            modem control (port 2: 4 starts hang-up, 0 ends it)
//   setBreak           break condition on the line
//   consolePut         console firmware output, one byte
//   consoleWrite       the same for a run of bytes
//   consoleScrolledOff a line for the host's scrollback that the console did not scroll off
//   consoleCover       the top rows the program's own drawing covers
//   consoleCursor      console firmware: where the cursor is
//   characterSet       how received bytes are read: Latin-1, CP437 or UTF-8
//   consoleSize        the console's rows and columns (the host terminal's size)
//   directConsoleInput keyboard without waiting (extended keys as 0 + scan code)
//   getVector/setVector the 60 Hz tick vector (0x64)
//   idle               one idle step: a loop that waits calls it when its look found nothing
//   getBreakCheck/setBreakCheck  Ctrl-Break checking (host signal keys)
//   freeMemory/allocate the program's one memory block
//   exitProgram        terminate with a code
//   addExitHook/removeExitHook  work every way out does (files written, locks removed)
//   lineReliable       the line corrects its own errors (a pty, TCP, telnet)
//   terminalName       the TERM the line's programs are given
#pragma once
#include <cstddef>
#include <cstdint>

namespace Platform {

// Serial driver function codes (first byte of a control block).
constexpr uint8_t kSetLineParameters = 0;
constexpr uint8_t kReadCharacter = 7;
constexpr uint8_t kTransmitterStatus = 9;
constexpr uint8_t kWriteCharacter = 10;
// Block functions for the streaming protocols: block[2..size) is the data.
// Read block fills it with up to size - 2 received bytes; write block takes
// as many of its size - 2 bytes as the driver has room for.  Both return 2
// plus the count of data bytes moved and set block[1] to 255 when any moved.
// A read block that finds nothing returns at once (the caller idles when it
// means to wait); a write block that finds no room runs one idle step.
constexpr uint8_t kReadBlock = 11;
constexpr uint8_t kWriteBlock = 12;
constexpr int kAuxHandle = 3;
constexpr uint16_t kModemControlPort = 2;
constexpr uint8_t kTickVector = 0x64;
// Status of a read-character request when no character came because the line
// has gone (hung up, its program ended, the connection closed).  The driver
// answers it until the line is open again.
constexpr uint8_t kLineGone = 0x80;

// Device control, read control data (IOCTL 44h subfunction 2).  The driver
// reads block[0] as the function code and writes the status into block[1]
// (and the character into block[2] for function 7).  Returns the number of
// bytes transferred, or -1 when the handle is not the serial driver.
int deviceControl(int handle, uint8_t* block, int size);

// The state of the line: 0 open, 1 gone.  text gets a line of what it is
// (open: its name; gone: what happened, such as "exec:true ended with exit
// status 3").  A set-line-parameters request on a gone line opens it again.
int lineState(char* text, int size);

// Closes the line in use and names another, in the forms of VASTREL_LINE
// (a serial port, exec:COMMAND, tcp:HOST:PORT, telnet:HOST:PORT); the next
// set-line-parameters request opens it, and lineState tells why it could not.
void openLine(const char* name);

// The phone directory file, whose path was settled at start (--directory,
// else the patch area's name under $XDG_CONFIG_HOME/vastrel/).  path gets
// that path.  Reads at most size bytes of it into buffer and returns their
// count; -1 when there is no such file; -2 when it cannot be read, and path
// then holds the path and the reason.
int readPhoneDirectory(char* buffer, int size, char* path, int pathSize);

// A file of the host read whole by its path (a script: not through the
// drives).  The count of bytes read, at most size; -1 when it cannot be
// read, with why holding the path and the reason.
int readHostFile(const char* path, char* buffer, int size, char* why, int whySize);

// False while the program runs without a screen (a script whose standard
// input or output is no terminal): nothing is drawn and no key is read.
bool hasScreen();
// Without a screen: bytes for standard output, a line for standard error.
void writeOutput(const uint8_t* bytes, int count);
void writeError(const char* line);
// A line for standard error once the screen has been given back at the
// exit (why a script failed).
void setExitMessage(const char* line);

// Write a byte to an I/O port.  Only port 2 (modem control) is wired.
void outPort(uint16_t port, uint8_t value);

// Break condition on the line: on (true) or off.
void setBreak(bool on);

// Console firmware output service: one byte to the console.
void consolePut(uint8_t ch);
// The same for count bytes, as if each went through consolePut in turn.
void consoleWrite(const uint8_t* bytes, int count);

// A line that left the top of the remote's screen while the program's own
// drawing covered the console's top rows, so that the console did not
// scroll it off itself: it joins the lines the console scrolled off, in
// order, on their way to the host terminal's scrollback.  Cells as the
// console's: ch a byte, or a code point in UTF-8 (32 when empty), the colours
// and the attribute bits of console_model.h.
struct ScrolledCell {
    uint32_t ch;
    uint32_t fg;
    uint32_t bg;
    uint16_t attr;
};
void consoleScrolledOff(const ScrolledCell* cells, int count);
// How many of the console's top rows the program's own drawing covers (0
// when none).  While they are covered the lines handed on wait, so that the
// host shows the cover unbroken, and go to the scrollback once it is gone.
void consoleCover(int rows);

// Console firmware's read-cursor-position service: the row and column
// (from 0) where the next byte will be written.
void consoleCursor(int* row, int* col);

// The character set chosen at start-up for the remote's text (and the
// console's): 0 Latin-1, 1 CP437, 2 UTF-8.
constexpr int kLatin1 = 0;
constexpr int kCp437 = 1;
constexpr int kUtf8 = 2;
int characterSet();

// The console's size: the host terminal's, at least 24 x 80 and at most
// 100 x 255.  It changes when the host terminal is resized.
void consoleSize(int* rows, int* columns);

// Direct console input (function 06h, DL = 0FFh): -1 when no character is
// waiting, else the byte.  An extended key comes as 0 followed (on the next
// call) by its scan code.
int directConsoleInput();

// The mouse report that came as the extended key Keys::kScanMouse, taken
// in the order they came: the button code as xterm's SGR reports give it
// (0-2 buttons, +4 Shift, +8 Alt, +16 Ctrl, +32 motion, +64 wheel), the
// column and row from 1, and whether a button was released.  False when
// none waits.
struct MouseEvent {
    int button;
    int col;
    int row;
    bool release;
};
bool mouseEvent(MouseEvent* event);

// The last character directConsoleInput returned came from the numeric
// keypad (a digit, sign, point or Enter there), so that a terminal in keypad
// application mode can send it as such.
bool keyFromKeypad();

// The interrupt vector table, for the tick vector only.  The handler that is
// installed at start-up ends the interrupt; a program's handler chains to it.
using InterruptHandler = void (*)();
InterruptHandler getVector(uint8_t vector);
void setVector(uint8_t vector, InterruptHandler handler);

// One idle step.  Real platform: draw the console when due, flush the line,
// sleep until input arrives or at most until `ticks` more ticks of the clock
// are due (1: the next tick; kNoTickLimit: only input ends the sleep), so
// that nothing wakes the program before the time it waits for.  Simulated
// platform: one tick of virtual time passes, whatever the limit.  The looks
// (a read-character request that finds nothing, a transmitter status
// answered busy, direct console input with no key) return at once: only a
// loop that waits sleeps, here.
constexpr int32_t kNoTickLimit = 0x7FFFFFFF;
void idle(int32_t ticks = 1);

// Ctrl-Break checking.  Off lets Ctrl-C, Ctrl-Z and Ctrl-\ reach the program
// as keys.
bool getBreakCheck();
void setBreakCheck(bool on);

// Free memory in bytes the program may take, and taking it (once).
unsigned long freeMemory();
uint8_t* allocate(unsigned long size);

// True when the line is a pseudo-terminal (an exec: line, /dev/pts/N) or a
// network connection, which lose and damage nothing; false for a serial port.
bool lineReliable();

// The terminal type the line's programs are told (TERM of an exec: line,
// telnet's TERMINAL-TYPE): xterm-256color unless --term chose another.
const char* terminalName();

// End the program with an exit code.  Runs the exit hooks, then gives the
// host terminal back.
[[noreturn]] void exitProgram(int code);

// Work that every way out must do, whether the quit command, a fatal error
// or an ending signal (hang-up, terminate, interrupt, quit): write what
// waits for a file and close it, remove a lock.  exitProgram runs each hook
// once, the last added first, before anything else; a signal that comes
// meanwhile does not cut them short.  Adding a hook already there changes
// nothing; a hook must not wait for the user.
using ExitHook = void (*)();
constexpr int kExitHooks = 8;
int addExitHook(ExitHook hook);  // 0, or -1 when every slot is taken
void removeExitHook(ExitHook hook);

}  // namespace Platform
