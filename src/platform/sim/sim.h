// The simulated platform for tests: virtual time (one tick of the 60 Hz
// clock at every idle step), a scripted keyboard, a line whose far end is
// test code, the real DOS layer over a temporary directory, adjustable free
// memory, a disk-full switch and the console model.
//
// Time passes only in idle steps: Platform::idle() and Sim::advance(); each
// is exactly one tick.  A look that finds nothing (a read-character request
// with no byte waiting, a transmitter status answered busy, direct console
// input with no key) returns at once, as on the real platform; a program that
// makes millions of such looks with no idle step between is spinning, and the
// test is stopped with a message.  A tick calls the handler in the tick
// vector (at first a handler that only ends the interrupt, so a program
// handler can chain to it), then delivers the keys due, then the tick hook,
// then the peer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Sim {

// Fresh state: tick 0, empty queues, console model cleared, line accepted,
// free memory 655360, Ctrl-Break on, drive C: a new empty temporary
// directory (removed at the next reset or at process exit), no other drives.
void reset();

// ---- virtual time ----
uint64_t ticks();  // ticks elapsed since reset
// The tick limit the program gave its last idle step (the step is one tick
// all the same): how long the real platform would let it sleep.
int32_t lastIdleLimit();
// Advance n ticks as if the program idled n times.
void advance(uint64_t n);
// A test fails (abort with a message) when more than this many ticks pass;
// guards against a program loop that never ends.  Default 10,000,000.
void setTickLimit(uint64_t limit);
// Called at every tick, after the tick handler and before the peer.
void setTickHook(std::function<void()> hook);
// Called at every look at the keyboard, before the key is taken: for keys
// that must come between two looks that take no time.
void setLookHook(std::function<void()> hook);

// ---- keyboard ----
void pushKey(int key);                    // a byte as typed (0..255)
void pushKeys(const std::string& keys);   // each byte a key
void pushExtended(int scanCode);          // 0 then the scan code
void pushKeypad(int key);                 // a digit, sign, point or Enter of the keypad
// A mouse report from the host (as the key decoder gives one).
void pushMouse(int button, int col, int row, bool release);
void pushKeyAt(uint64_t tick, int key);   // delivered no earlier than tick
bool keysPending();

// ---- line ----
// Bytes for the program to receive.
void lineSend(const std::string& bytes);
void lineSend(uint8_t byte);
// Bytes the program wrote on the line so far, and taking them.
const std::string& lineWritten();
std::string lineTake();
// Peer callback: called after every byte the program writes and at every
// tick; lets a simulated remote answer.
void setPeer(std::function<void()> peer);
// Line refuses the line parameters (start-up's fatal path).
void setLineAccepted(bool accepted);
// What Platform::lineReliable reports (false after reset: a serial port).
void setLineReliable(bool reliable);
// The TERM the line's programs are told (a string that outlives the test).
void setTerminalName(const char* name);
// The line goes away: reads report kLineGone once the bytes waiting are
// taken, lineState gives reason.  With reopenable, the next set-line-
// parameters request brings it back; the driver may also bring it back by
// itself (setLineBack).
void setLineGone(const std::string& reason, bool reopenable = true);
void setLineBack();
// The names Platform::openLine was given, in order.
const std::vector<std::string>& linesOpened();
// What Platform::readPhoneDirectory reads (no file after reset); path, when
// given, the path it reports.
void setPhoneDirectory(const std::string& text, const std::string& path = "");
// A host file for Platform::readHostFile.
void setHostFile(const std::string& path, const std::string& text);
// Platform::hasScreen (true after reset), and what was written without one.
void setScreen(bool screen);
const std::string& output();
const std::string& errors();
const std::string& exitMessage();
bool lineGone();
// Transmitter busy for the next n status requests.
void setTransmitterBusy(int n);
// Block writes take at most this many more bytes in total, then take
// nothing (each such write is one idle step, as the real driver's wait for
// room); -1, after reset, for no limit.
void setBlockRoom(long bytes);
// Driver records.
int speedCode();                    // last speed code set (byte 9), -1 before
int lineParameterRequests();        // count of set-line-parameter requests
// The rate (bytes 21 to 24) and framing (bytes 25 to 28) of the last
// extended request: rate 0 before one.
struct LineFraming {
    uint32_t rate;
    int dataBits, parity, stopBits, flow;
};
LineFraming lineFraming();
// The driver refuses extended requests whose rate is above this (default:
// it takes every rate up to 4000000).
void setRateLimit(uint32_t highest);
const std::vector<uint8_t>& modemControlWrites();  // values written to port 2
bool breakOn();
int breakCount();                   // times break was switched on

// ---- console ----
const std::string& consoleWritten();  // every byte given to consolePut
void consoleClear();                  // forget consoleWritten (the model stays)
// The character set the program reads the remote in (Platform::kLatin1,
// kCp437, kUtf8); the console model follows.  Latin-1 after reset.
void setCharacterSet(int set);
// The console's size, as the host terminal's would give it (24x80 after
// reset); the program follows at its next loop pass.
void setConsoleSize(int rows, int columns);
std::string screenRow(int row);       // ConsoleModel::rowText as a string
std::string screenText();             // all rows joined with '\n'

// ---- memory, break checking, exit ----
void setFreeMemory(unsigned long bytes);
bool breakCheck();
// Run fn; when the program calls Platform::exitProgram, control comes back
// here and the exit code is returned.  Returns -1000 when fn returns.
int runUntilExit(const std::function<void()>& fn);

// ---- disk ----
std::string driveDirectory(char letter);          // "" when not mapped
void mapDrive(char letter, const std::string& directory);
// Writes store at most this many more bytes in total; -1 = unlimited.
void setDiskRoom(long bytes);

}  // namespace Sim
