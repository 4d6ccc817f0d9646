// One XMODEM-family block on the line: control bytes, the shared block
// buffer, the checksum and the bit-by-bit CRC-16/XMODEM register.
#pragma once
#include <cstdint>

namespace Block {
constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;  // first byte of a 1,024-byte block
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kSyn = 0x16;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kSub = 0x1A;
constexpr uint8_t kCrcRequest = 'C';
constexpr uint8_t kStreamRequest = 'G';  // YMODEM-g: CRC-16, no ACK per block
constexpr uint8_t kRefuse = 'u';
constexpr int kDataSize = 128;
constexpr int kLongSize = 1024;
}  // namespace Block

// Room for a 1,024-byte block; 128-byte blocks use its first part.
extern uint8_t BlockBuffer[Block::kLongSize];

void CrcReset();
void CrcUpdate(uint8_t byte);
uint16_t CrcFinish();
uint16_t CrcValue();

// Header (SOH or SYN; STX for 1,024 bytes), number (low 8 bits and their
// complement travel), the data, then the CRC-16 or the 8-bit checksum.
void SendBlock(uint8_t header, uint16_t number, const uint8_t* data, bool crc);
// Reads the data bytes (128, or 1,024 after STX) into BlockBuffer and the
// check: -1 on a timeout, 0 when the check matches, non-zero when it does not.
int ReceiveBlockData(bool crc, int size = Block::kDataSize);

// Tells the peer the transfer is over: eight CANs, then eight backspaces
// that rub them out should they reach a shell instead.  Then waits until
// the line has been quiet for a moment, swallowing what the peer still had
// on its way, so that it is neither shown nor answered.  Returns the count
// of bytes swallowed.
int CancelPeer();
