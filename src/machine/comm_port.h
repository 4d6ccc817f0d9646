// The communication port through the serial driver, and the receive ring.
#pragma once
#include <cstdint>
#include "machine/tick_clock.h"

// The Ctrl-Break checking state saved at start-up, restored on the way out.
extern bool SavedBreakCheck;

namespace CommPort {
extern Ticker quietTime;
// Bytes dropped because the line took nothing for kStallLimit ms.
extern unsigned long dropped;
constexpr int32_t kStallLimit = 2000;
void open();
void close();
// The rate, or 0 when the driver does not take it: the design's table of
// rates, and any rate from 50 to 4000000 bit/s the driver accepts.
uint32_t setBaud(uint32_t rate);
// Sets the serial port's framing and flow control from Settings; false when
// the driver refuses them.
bool setFraming();
// True from the read that found the line gone (hung up, its program ended,
// the connection closed) until a read finds it open again.  While it is set,
// timed receives return -1 at once, and a transfer gives up.
bool lineGone();
// Asks the driver to open a gone line again, with the rate and framing in
// force; true when it is open.
bool reopen();
void send(uint8_t byte);
void sendRaw(uint8_t byte);
// 1 when the line takes a byte now, without waiting; else 0.
int room();
// The line has had no room for kStallLimit ms: sends are dropped at once
// until it takes a byte again.
bool stalled();
int available();
int readByte();
int receive(uint16_t hundredths);   // byte 0..255, or -1
// Many bytes at a time, for the streaming protocols: up to max received
// bytes into buffer within the time limit; the count, or -1 when none came.
// With a limit of 0 it only looks, and returns at once.
int receiveMany(uint8_t* buffer, int max, uint16_t hundredths);
// Every byte of bytes goes out, in as few driver requests as fit.
void sendMany(const uint8_t* bytes, int count);
void purge(uint16_t hundredths);
// While a transfer runs, its keyboard look: called at least every
// kLookEvery ms of every timed receive and purge, whatever the line sends,
// so that a remote that streams never starves the cancel key.  When it
// returns true (the user gave up) every timed receive ends at once with -1.
// setLook returns the look it replaces (nullptr: none), so that a reader
// that swallows the peer's last bytes after a cancel can hold it.
constexpr int32_t kLookEvery = 100;
using Look = bool (*)();
Look setLook(Look look);
// True when the last timed wait ended because the user gave up.
bool lookGaveUp();
void delay(int16_t hundredths);
void setBreak(bool on);
void lineBreak();
void hangUp();
}  // namespace CommPort

namespace ReceiveRing {
// Set up over the ring area of the BufferBlock (start-up).
void init(uint8_t* area, unsigned size);
void fill();
int ready();
int take();
// The unread bytes that lie in one piece from the next one to take: their
// count (0 when none, after a look at the driver as ready makes) and, in
// *bytes, where they start.  skip(n) takes n of them.
int peek(const uint8_t** bytes);
void skip(int n);
// Bytes a reader took from the line but did not use (what follows a file
// transfer's end) go to the ring to be shown, as far as it has room.
void giveBack(const uint8_t* bytes, int count);
// The byte the ring received last (shown already or still waiting), -1
// when none came since start-up or since forget.
int lastReceived();
// Forgets the last byte; with dropWaiting, the unread bytes go too.
void forget(bool dropWaiting);
}  // namespace ReceiveRing

// An outgoing byte with bit 7 set or cleared as parity (0 none, 1 odd,
// 2 even, 3 zero, 4 mark) asks.
uint8_t ApplyParity(uint8_t ch, uint16_t parity);
