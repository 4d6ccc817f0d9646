// ZMODEM on the line: headers (hex, binary with CRC-16 or CRC-32), data
// subpackets, ZDLE escaping, the two CRCs, the output buffer and the
// buffered reader that takes many received bytes per driver request.
#pragma once
#include <cstdint>

namespace Zmodem {

constexpr uint8_t kPad = '*';
constexpr uint8_t kDle = 0x18;  // ZDLE; the same byte as CAN
constexpr uint8_t kBin16 = 'A';
constexpr uint8_t kHex = 'B';
constexpr uint8_t kBin32 = 'C';

enum FrameType : uint8_t {
    kRqInit = 0, kRInit = 1, kSInit = 2, kAck = 3, kFile = 4, kSkip = 5, kNak = 6,
    kAbort = 7, kFin = 8, kRPos = 9, kData = 10, kEof = 11, kFErr = 12, kCrc = 13,
    kChallenge = 14, kCompl = 15, kCan = 16, kFreeCnt = 17, kCommand = 18, kStdErr = 19,
};

// How a data subpacket ends: no answer / go on / answer and go on / answer
// and wait.
constexpr uint8_t kCrcE = 'h';
constexpr uint8_t kCrcG = 'i';
constexpr uint8_t kCrcQ = 'j';
constexpr uint8_t kCrcW = 'k';

// Receiver capabilities in the ZF0 byte of ZRINIT.
constexpr uint8_t kCanFullDuplex = 0x01;
constexpr uint8_t kCanOverlapIo = 0x02;
constexpr uint8_t kCanCrc32 = 0x20;
constexpr uint8_t kEscapeControls = 0x40;
// The sender's conversion choice in the ZF0 byte of ZFILE.
constexpr uint8_t kBinary = 1;
constexpr uint8_t kResume = 3;

constexpr int kSubpacketSize = 1024;
// Positions in headers are 32 bits: no file of this size or more can go.
constexpr int64_t kLargestFile = 0xFFFFFFFFLL;

// Reader results below zero.
constexpr int kTimeout = -1;
constexpr int kCancelled = -2;  // five CANs in a row
constexpr int kBadCheck = -3;   // a CRC, an escape or a length that is wrong
constexpr int kGarbage = -4;    // too much that is not a header
constexpr int kGivenUp = -5;    // the user gave up while the reader waited

// Type and the four bytes as they travel: p[0] is ZP0 (ZF3) .. p[3] ZP3 (ZF0).
struct Header {
    uint8_t type;
    uint8_t p[4];
};
Header PositionHeader(uint8_t type, uint32_t position);
Header FlagsHeader(uint8_t type, uint8_t f0);
uint32_t PositionOf(const Header& h);
inline uint8_t FlagZF0(const Header& h) { return h.p[3]; }

uint16_t Crc16(uint16_t crc, uint8_t byte);
uint32_t Crc32(uint32_t crc, uint8_t byte);

namespace Out {
// All control characters escaped (the receiver asked), or only the ones
// that a line or a modem may eat.
void escapeAll(bool all);
void hexHeader(const Header& h);
void binHeader(const Header& h, bool crc32);
void subpacket(const uint8_t* data, int count, uint8_t end, bool crc32);
void text(const char* s);  // as it is, unescaped
// Eight CANs and eight backspaces, sent at once.
void cancel();
void flush();
}  // namespace Out

namespace In {
void reset();
// Called at least every kLookEvery ms while frames are read, whatever the
// line sends or does not send; when it returns true (the user gave up) the
// read in hand ends with kGivenUp.  nullptr: nothing is called.
constexpr int32_t kLookEvery = 100;
void setLook(bool (*look)());
// After our cancel: what the peer still sends is read and dropped until the
// line has been quiet for a moment (the cancel sent again while it goes
// on; at most ten seconds, and a key ends it), so that none of it reaches
// the terminal or draws the terminal's answers to the remote.  The text
// that came after the stream's last binary byte, when it holds a line end
// (the remote shell's words once the peer has gone), is left for the
// terminal.
void swallow();
// The next raw byte, or kTimeout.
int byte(uint16_t hundredths);
// The next raw byte without taking it, or -1 when none has come (looks at
// the line once, never waits).
int peek();
// The same, waiting for it as byte() does: the byte or kTimeout.
int look(uint16_t hundredths);
// Scans for a header: its format letter, or kTimeout, kCancelled, kBadCheck
// or kGarbage.
int header(Header& h, uint16_t hundredths);
// A data subpacket into data (at most max bytes): its end letter, or a
// negative result.
int subpacket(uint8_t* data, int max, int& count, bool crc32);
// The session is over: what was read but not used goes to the terminal.
void giveBack();
}  // namespace In

}  // namespace Zmodem
