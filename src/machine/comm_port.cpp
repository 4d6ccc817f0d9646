// The communication port through the serial driver (device control on the
// auxiliary handle), and the ring of received bytes for the terminal.
#include "machine/comm_port.h"

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "platform/platform.h"

bool SavedBreakCheck = true;

namespace CommPort {

Ticker quietTime{0};
unsigned long dropped = 0;

namespace {

// The design's 21 bytes, then the rate in bit/s (bytes 21 to 24, little-
// endian) and the serial framing and flow control (bytes 25 to 28).
constexpr int kLineControlSize = 29;
constexpr int kRateByte = 21, kDataBitsByte = 25, kParityByte = 26, kStopBitsByte = 27,
              kFlowByte = 28;
// The speed code of a rate the design's table lacks: the driver takes bytes 21 to 24.
constexpr uint8_t kRateCode = 255;
constexpr int kReasonSize = 160;

// Start-up's report of a line that cannot be opened, straight to the
// console (the port sits below the console's own layer).
void say(const char* text) {
    Platform::consoleWrite(reinterpret_cast<const uint8_t*>(text), static_cast<int>(strlen(text)));
}
constexpr int kCharControlSize = 3;
constexpr uint8_t kAccepted = 255;
constexpr uint8_t kShiftOut = 14;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kHangUpStart = 4;
constexpr uint8_t kHangUpEnd = 0;

struct SpeedEntry {
    uint16_t rate;
    uint16_t code;
};
const SpeedEntry SpeedTable[] = {
    {110, 3},   {150, 5},   {200, 6},    {300, 7},    {600, 8},   {1200, 9},
    {1800, 10}, {2000, 11}, {2400, 12},  {3600, 13},  {4800, 14}, {7200, 15},
    {9600, 16}, {19200, 17}, {0, 0},
};
constexpr uint8_t kCodeOf300 = 7;

uint8_t LineControlBlock[kLineControlSize];
int lookAhead = -1;
int32_t lastRoom = 0;  // TickClock::uptime when the line last had room
bool gone = false;

// One character function of the driver; returns the status byte.
uint8_t charRequest(uint8_t function, uint8_t* ch) {
    uint8_t block[kCharControlSize] = {function, 0, *ch};
    Platform::deviceControl(Platform::kAuxHandle, block, kCharControlSize);
    *ch = block[2];
    return block[1];
}

void setLineParameters() {
    Platform::deviceControl(Platform::kAuxHandle, LineControlBlock, kLineControlSize);
}

void putRate(uint32_t rate) {
    for (int i = 0; i < 4; ++i) LineControlBlock[kRateByte + i] = static_cast<uint8_t>(rate >> (8 * i));
}

void putFraming() {
    LineControlBlock[kDataBitsByte] = static_cast<uint8_t>(Settings.dataBits);
    LineControlBlock[kParityByte] = static_cast<uint8_t>(Settings.lineParity);
    LineControlBlock[kStopBitsByte] = static_cast<uint8_t>(Settings.stopBits);
    LineControlBlock[kFlowByte] = static_cast<uint8_t>(Settings.flowControl);
}

// The prefix a modem of type 4 or 8 needs before a shift-out byte.
void sendModemPrefix() {
    const char* prefix = Settings.modemType == 4 ? "\x0eU 1\r" : "\x0eT 1\r";
    auto pace = static_cast<int16_t>(Settings.baud / 10);
    for (const char* p = prefix; *p != '\0'; ++p) {
        sendRaw(static_cast<uint8_t>(*p));
        delay(pace);
    }
    purge(20);
}

}  // namespace

void open() {
    lookAhead = -1;
    lastRoom = TickClock::uptime.load();
    dropped = 0;
    Platform::outPort(Platform::kModemControlPort, kHangUpEnd);
    memset(LineControlBlock, 0, sizeof LineControlBlock);
    LineControlBlock[4] = 1;
    LineControlBlock[7] = 4;
    LineControlBlock[8] = 3;
    LineControlBlock[9] = kCodeOf300;
    LineControlBlock[10] = kCodeOf300;
    LineControlBlock[13] = 1;
    LineControlBlock[14] = 1;
    putRate(300);
    putFraming();
    setLineParameters();
    if (LineControlBlock[1] != kAccepted) {
        say("Requires MS-DOS version 2.05 or later ... sorry.\r\n");
        // Why, on a row of its own: the line's name and the system's reason.
        char reason[kReasonSize];
        if (Platform::lineState(reason, sizeof reason) != 0 && reason[0] != '\0') {
            char row[kReasonSize + 3];
            snprintf(row, sizeof row, "%.79s\r\n", reason);
            say(row);
        }
        Platform::setBreakCheck(SavedBreakCheck);
        Platform::exitProgram(1);
    }
}

void close() {}

uint32_t setBaud(uint32_t rate) {
    uint8_t code = kRateCode;
    for (const SpeedEntry* e = SpeedTable; e->rate != 0; ++e)
        if (e->rate == rate) code = static_cast<uint8_t>(e->code);
    if (code == kRateCode && (rate < BaudCode::kLowestRate || rate > BaudCode::kHighestRate)) return 0;
    uint8_t kept[kLineControlSize];
    memcpy(kept, LineControlBlock, sizeof kept);
    LineControlBlock[0] = Platform::kSetLineParameters;
    LineControlBlock[1] = 0;
    LineControlBlock[9] = code;
    LineControlBlock[10] = code;
    putRate(rate);
    setLineParameters();
    // The table's rates are always taken; another rate only when the driver
    // says so, else the line keeps what it had.
    if (code == kRateCode && LineControlBlock[1] != kAccepted) {
        memcpy(LineControlBlock, kept, sizeof kept);
        return 0;
    }
    return rate;
}

bool setFraming() {
    uint8_t kept[kLineControlSize];
    memcpy(kept, LineControlBlock, sizeof kept);
    LineControlBlock[0] = Platform::kSetLineParameters;
    LineControlBlock[1] = 0;
    putFraming();
    setLineParameters();
    if (LineControlBlock[1] == kAccepted) return true;
    memcpy(LineControlBlock, kept, sizeof kept);
    return false;
}

int room() {
    uint8_t unused = 0;
    if (charRequest(Platform::kTransmitterStatus, &unused) == 0) return 0;
    lastRoom = TickClock::uptime.load();
    return 1;
}

bool stalled() {
    // Unsigned, so that the count may wrap.
    uint32_t since = static_cast<uint32_t>(TickClock::uptime.load()) - static_cast<uint32_t>(lastRoom);
    return since >= static_cast<uint32_t>(kStallLimit);
}

// A line that takes nothing (a peer that stopped reading) must not stop the
// program: the byte waits while the line may still drain, then is dropped.
void sendRaw(uint8_t byte) {
    while (room() == 0) {
        if (stalled()) {
            ++dropped;
            return;
        }
        // Room comes with the line's own news; the stall has a time.
        const auto since = static_cast<int32_t>(static_cast<uint32_t>(TickClock::uptime.load()) -
                                                static_cast<uint32_t>(lastRoom));
        IdleStep(TicksUntil(since, kStallLimit));
    }
    charRequest(Platform::kWriteCharacter, &byte);
}

void send(uint8_t byte) {
    if ((byte & 0x7F) == kShiftOut && (Settings.modemType == 4 || Settings.modemType == 8))
        sendModemPrefix();
    sendRaw(byte);
}

int available() {
    if (lookAhead < 0) {
        uint8_t ch = 0;
        uint8_t status = charRequest(Platform::kReadCharacter, &ch);
        if (status == kAccepted) lookAhead = ch;
        gone = status == Platform::kLineGone;
    }
    return lookAhead >= 0 ? 1 : 0;
}

bool lineGone() { return gone; }

bool reopen() {
    LineControlBlock[0] = Platform::kSetLineParameters;
    LineControlBlock[1] = 0;
    setLineParameters();
    if (LineControlBlock[1] != kAccepted) return false;
    gone = false;
    return true;
}

int readByte() {
    while (available() == 0) IdleStep(kNoTickLimit);
    int byte = lookAhead;
    lookAhead = -1;
    return byte;
}

namespace {
Look lookHook = nullptr;
bool looking = false;
int32_t lookedAt = 0;
bool gaveUp = false;

uint32_t Since(int32_t then) {
    return static_cast<uint32_t>(TickClock::uptime.load()) - static_cast<uint32_t>(then);
}

// The look, when one is due: true when the wait in hand must end.
bool LookEndsWait() {
    if (lookHook == nullptr || looking) return false;
    // Once the user gave up, every wait ends until the transfer takes up
    // again (a batch that goes on with its next file).
    if (!gaveUp && Since(lookedAt) < static_cast<uint32_t>(kLookEvery)) return false;
    looking = true;
    gaveUp = lookHook();
    looking = false;
    lookedAt = TickClock::uptime.load();
    return gaveUp;
}

// The ticks to idle: until the limit, or the next look when that is sooner.
int32_t IdleTicks(int32_t waited, int32_t limit) {
    if (lookHook != nullptr && limit - waited > kLookEvery) limit = waited + kLookEvery;
    return TicksUntil(waited, limit);
}
}  // namespace

bool lookGaveUp() { return lookHook != nullptr && gaveUp; }

Look setLook(Look look) {
    const Look before = lookHook;
    lookHook = look;
    lookedAt = TickClock::uptime.load();
    gaveUp = false;
    return before;
}

int receive(uint16_t hundredths) {
    if (LookEndsWait()) return -1;
    if (available() != 0) return readByte();
    int32_t limit = 10 * static_cast<int32_t>(hundredths);
    if (limit == 0 || gone) return -1;
    const int32_t start = TickClock::uptime.load();
    for (;;) {
        if (available() != 0) return readByte();
        const auto waited = static_cast<int32_t>(Since(start));
        if (gone || waited >= limit) return -1;
        IdleStep(IdleTicks(waited, limit));
        if (LookEndsWait()) return -1;
    }
}

namespace {
constexpr int kManySize = 4096;
uint8_t ManyBlock[2 + kManySize];

int readMany(uint8_t* buffer, int max) {
    int got = 0;
    if (lookAhead >= 0) {
        buffer[got++] = static_cast<uint8_t>(lookAhead);
        lookAhead = -1;
        if (got == max) return got;
    }
    const int want = max - got < kManySize ? max - got : kManySize;
    ManyBlock[0] = Platform::kReadBlock;
    ManyBlock[1] = 0;
    const int moved = Platform::deviceControl(Platform::kAuxHandle, ManyBlock, 2 + want) - 2;
    gone = moved <= 0 && ManyBlock[1] == Platform::kLineGone;
    if (moved > 0) {
        memcpy(buffer + got, ManyBlock + 2, static_cast<size_t>(moved));
        got += moved;
    }
    return got;
}
}  // namespace

int receiveMany(uint8_t* buffer, int max, uint16_t hundredths) {
    if (max <= 0) return -1;
    if (LookEndsWait()) return -1;
    int got = readMany(buffer, max);
    if (got > 0) return got;
    const int32_t limit = 10 * static_cast<int32_t>(hundredths);
    if (limit == 0 || gone) return -1;
    const int32_t start = TickClock::uptime.load();
    for (int32_t waited; (waited = static_cast<int32_t>(Since(start))) < limit && !gone;) {
        Platform::idle(IdleTicks(waited, limit));
        if (LookEndsWait()) return -1;
        got = readMany(buffer, max);
        if (got > 0) return got;
    }
    return -1;
}

void sendMany(const uint8_t* bytes, int count) {
    // As for single bytes: a line that takes nothing for kStallLimit ms
    // drops the rest rather than stopping the program.
    int32_t progress = TickClock::uptime.load();
    while (count > 0) {
        const int chunk = count < kManySize ? count : kManySize;
        ManyBlock[0] = Platform::kWriteBlock;
        ManyBlock[1] = 0;
        memcpy(ManyBlock + 2, bytes, static_cast<size_t>(chunk));
        const int taken = Platform::deviceControl(Platform::kAuxHandle, ManyBlock, 2 + chunk) - 2;
        if (taken < 0) return;
        const int32_t now = TickClock::uptime.load();
        if (taken > 0) {
            progress = now;
            lastRoom = now;
        } else if (static_cast<uint32_t>(now) - static_cast<uint32_t>(progress) >=
                   static_cast<uint32_t>(kStallLimit)) {
            dropped += static_cast<unsigned long>(count);
            return;
        }
        bytes += taken;
        count -= taken;
    }
}

void purge(uint16_t hundredths) {
    if (hundredths != 0) {
        while (receive(hundredths) != -1) {
        }
        return;
    }
    while (available() != 0) readByte();
}

void delay(int16_t hundredths) {
    if (hundredths < 0) return;
    int32_t limit = 10 * static_cast<int32_t>(hundredths);
    TickClock::timer.store(0);
    for (int32_t waited; (waited = TickClock::timer.load()) < limit;)
        Platform::idle(TicksUntil(waited, limit));
}

void setBreak(bool on) { Platform::setBreak(on); }

void lineBreak() {
    setBreak(true);
    delay(50);
    setBreak(false);
}

void hangUp() {
    send(kCarriageReturn);
    delay(1);
    Platform::outPort(Platform::kModemControlPort, kHangUpStart);
    delay(100);
    Platform::outPort(Platform::kModemControlPort, kHangUpEnd);
}

}  // namespace CommPort

namespace ReceiveRing {

namespace {
uint8_t* ring = nullptr;
unsigned size = 0;  // q
unsigned readIndex = 0;   // the slot of the byte taken last
unsigned writeIndex = 1;  // the next slot to fill
int lastByte = -1;        // the byte received last, -1 none or forgotten

unsigned advance(unsigned index) { return index + 1 == size ? 0 : index + 1; }

unsigned unread() {
    unsigned n = writeIndex + size - readIndex - 1;
    return n >= size ? n - size : n;
}
}  // namespace

void init(uint8_t* area, unsigned bytes) {
    ring = area;
    size = bytes;
    readIndex = 0;
    writeIndex = 1;
    lastByte = -1;
}

// With parity in use: bit 7 cleared, NUL and DEL dropped.  Returns the
// count kept, moved to the front.
unsigned stripParity(uint8_t* bytes, unsigned count) {
    unsigned kept = 0;
    for (unsigned i = 0; i < count; ++i) {
        auto byte = static_cast<uint8_t>(bytes[i] & 0x7F);
        if (byte != 0 && byte != 127) bytes[kept++] = byte;
    }
    return kept;
}

// Drains the driver into the ring.  A full ring (q - 2 unread bytes) leaves
// the rest in the driver and the operating system, which hold the sender
// back, instead of pushing out bytes that were not yet shown.  What waits
// is taken a block at a time, straight into the free slots.
void fill() {
    if (ring == nullptr) return;
    for (unsigned room = size - 2 - unread(); room > 0;) {
        unsigned piece = size - writeIndex < room ? size - writeIndex : room;
        int got = CommPort::receiveMany(ring + writeIndex, static_cast<int>(piece), 0);
        if (got <= 0) return;
        CommPort::quietTime.store(0);
        auto kept = static_cast<unsigned>(got);
        if (Settings.parity != 0) kept = stripParity(ring + writeIndex, kept);
        if (kept > 0) lastByte = ring[writeIndex + kept - 1];
        writeIndex += kept;
        if (writeIndex == size) writeIndex = 0;
        room -= kept;
    }
}

void giveBack(const uint8_t* bytes, int count) {
    if (ring == nullptr) return;
    for (int i = 0; i < count && unread() < size - 2; ++i) {
        uint8_t byte = bytes[i];
        if (Settings.parity != 0 && stripParity(&byte, 1) == 0) continue;
        ring[writeIndex] = byte;
        writeIndex = advance(writeIndex);
    }
}

// The driver is looked at only when the ring is empty; PollInput still
// drains it at every keyboard look.
int ready() {
    if (ring == nullptr) return 0;
    if (advance(readIndex) != writeIndex) return 1;
    fill();
    return advance(readIndex) != writeIndex ? 1 : 0;
}

int take() {
    while (ready() == 0) IdleStep(kNoTickLimit);
    readIndex = advance(readIndex);
    return ring[readIndex];
}

int peek(const uint8_t** bytes) {
    if (ready() == 0) return 0;
    const unsigned first = advance(readIndex);
    *bytes = ring + first;
    return static_cast<int>(writeIndex >= first ? writeIndex - first : size - first);
}

void skip(int n) {
    unsigned next = readIndex + static_cast<unsigned>(n);
    readIndex = next >= size ? next - size : next;
}

int lastReceived() { return lastByte; }

void forget(bool dropWaiting) {
    lastByte = -1;
    if (dropWaiting && ring != nullptr) readIndex = writeIndex == 0 ? size - 1 : writeIndex - 1;
}

}  // namespace ReceiveRing

uint8_t ApplyParity(uint8_t ch, uint16_t parity) {
    auto low7 = static_cast<uint8_t>(ch & 0x7F);
    bool oddOnes = (__builtin_popcount(low7) & 1) != 0;
    switch (parity & 7) {
    case 1:
        return oddOnes ? low7 : static_cast<uint8_t>(low7 | 0x80);
    case 2:
        return oddOnes ? static_cast<uint8_t>(low7 | 0x80) : low7;
    case 3:
        return low7;
    case 4:
        return static_cast<uint8_t>(ch | 0x80);
    default:
        return ch;
    }
}
