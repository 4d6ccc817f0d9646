// XMODEM blocks: building one on the line and checking one that arrives.
#include "xfer/block_format.h"

#include "machine/comm_port.h"

uint8_t BlockBuffer[Block::kLongSize];

namespace {
constexpr uint16_t kPolynomial = 0x1021;
constexpr uint16_t kByteTimeout = 100;
uint16_t crcRegister = 0;
}  // namespace

void CrcReset() { crcRegister = 0; }

// The byte's bits enter the register at bit 0, most significant first; the
// polynomial is applied whenever a 1 leaves bit 15.
void CrcUpdate(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        const bool carry = (crcRegister & 0x8000) != 0;
        crcRegister = static_cast<uint16_t>((crcRegister << 1) | ((byte >> bit) & 1));
        if (carry) crcRegister ^= kPolynomial;
    }
}

uint16_t CrcFinish() {
    CrcUpdate(0);
    CrcUpdate(0);
    return crcRegister;
}

uint16_t CrcValue() { return crcRegister; }

void SendBlock(uint8_t header, uint16_t number, const uint8_t* data, bool crc) {
    const int size = header == Block::kStx ? Block::kLongSize : Block::kDataSize;
    CrcReset();
    uint16_t sum = 0;
    CommPort::send(header);
    CommPort::send(static_cast<uint8_t>(number & 0xFF));
    CommPort::send(static_cast<uint8_t>(~number & 0xFF));
    for (int i = 0; i < size; ++i) {
        CommPort::send(data[i]);
        sum = static_cast<uint16_t>(sum + data[i]);
        CrcUpdate(data[i]);
    }
    // Whatever came in while the block went out (an early NAK, noise) must
    // not be taken for the answer to this block.
    CommPort::purge(0);
    if (crc) {
        const uint16_t value = CrcFinish();
        CommPort::send(static_cast<uint8_t>(value >> 8));
        CommPort::send(static_cast<uint8_t>(value & 0xFF));
    } else {
        CommPort::send(static_cast<uint8_t>(sum & 0xFF));
    }
}

int ReceiveBlockData(bool crc, int size) {
    uint16_t sum = 0;
    CrcReset();
    for (int i = 0; i < size; ++i) {
        const int byte = CommPort::receive(kByteTimeout);
        if (byte < 0) return -1;
        BlockBuffer[i] = static_cast<uint8_t>(byte);
        sum = static_cast<uint16_t>(sum + byte);
        CrcUpdate(static_cast<uint8_t>(byte));
    }
    if (crc) {
        for (int i = 0; i < 2; ++i) {
            const int byte = CommPort::receive(kByteTimeout);
            if (byte < 0) return -1;
            CrcUpdate(static_cast<uint8_t>(byte));
        }
        return CrcValue();
    }
    const int check = CommPort::receive(kByteTimeout);
    if (check < 0) return -1;
    return check == (sum & 0xFF) ? 0 : 1;
}

namespace {
constexpr int kCancelBytes = 8;
constexpr uint8_t kBackspace = 0x08;
// The moment of quiet that shows the peer has stopped.
constexpr uint16_t kCancelQuiet = 30;
// A peer that keeps sending is told again after this many more bytes or
// milliseconds, and the wait ends after kCancelRounds tellings whatever
// still comes.
constexpr int kCancelRoundBytes = 4096;
constexpr uint32_t kCancelRoundTime = 1000;
constexpr int kCancelRounds = 4;

void SendCancel() {
    uint8_t bytes[2 * kCancelBytes];
    for (int i = 0; i < kCancelBytes; ++i) {
        bytes[i] = Block::kCan;
        bytes[kCancelBytes + i] = kBackspace;
    }
    CommPort::sendMany(bytes, sizeof bytes);
}
}  // namespace

int CancelPeer() {
    // The keyboard look would end these waits once the user gave up.
    const CommPort::Look look = CommPort::setLook(nullptr);
    int swallowed = 0;
    for (int round = 0; round < kCancelRounds; ++round) {
        SendCancel();
        const int32_t began = TickClock::uptime.load();
        int count = 0;
        bool quiet = false;
        while (!quiet && count < kCancelRoundBytes &&
               static_cast<uint32_t>(TickClock::uptime.load() - began) < kCancelRoundTime) {
            if (CommPort::receive(kCancelQuiet) == -1) {
                quiet = true;
            } else {
                ++count;
            }
        }
        swallowed += count;
        if (quiet) break;
    }
    CommPort::purge(0);
    CommPort::setLook(look);
    return swallowed;
}
