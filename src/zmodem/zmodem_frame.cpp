// ZMODEM frames: the CRC tables, the escaping table, the output buffer and
// the buffered reader of headers and data subpackets.
#include "zmodem/zmodem_frame.h"

#include <array>
#include <cstring>

#include "machine/comm_port.h"
#include "machine/console.h"
#include "machine/tick_clock.h"

namespace Zmodem {

namespace {

constexpr uint16_t kByteTimeout = 100;  // hundredths, between bytes of a frame
constexpr long kGarbageLimit = 65536;   // more than a streaming sender has in flight

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();
constexpr std::array<uint32_t, 256> Crc32Table = MakeCrc32Table();
// Slicing by eight: table k gives the CRC of a byte followed by k zeros, so
// that eight bytes are taken in one step (a send's data, where the byte at
// a time chain is most of the time spent on each byte).
using Crc32Slices = std::array<std::array<uint32_t, 256>, 8>;
constexpr Crc32Slices MakeCrc32Slices() {
    Crc32Slices t{};
    t[0] = MakeCrc32Table();
    for (unsigned i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
}
constexpr Crc32Slices Crc32Slice = MakeCrc32Slices();

uint32_t Crc32Block(uint32_t crc, const uint8_t* data, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint32_t low = crc ^ (static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                                    static_cast<uint32_t>(data[i + 2]) << 16 |
                                    static_cast<uint32_t>(data[i + 3]) << 24);
        crc = Crc32Slice[7][low & 0xFF] ^ Crc32Slice[6][(low >> 8) & 0xFF] ^
              Crc32Slice[5][(low >> 16) & 0xFF] ^ Crc32Slice[4][low >> 24] ^
              Crc32Slice[3][data[i + 4]] ^ Crc32Slice[2][data[i + 5]] ^
              Crc32Slice[1][data[i + 6]] ^ Crc32Slice[0][data[i + 7]];
    }
    for (; i < count; ++i) crc = Crc32Table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// 0 sent as it is, 1 always escaped, 2 escaped after '@' (a CR there can
// start a modem or network escape), 3 escaped only when all controls are.
// ZDLE, and XON and XOFF with either parity (a line's flow control eats
// them, and receivers pass them over), are always escaped; DLE and ZDLE with
// the parity bit cross an 8-bit line as they are, and each escape is a byte
// more on the line.
enum Escape : uint8_t { kPlain = 0, kAlways = 1, kAfterAt = 2, kControl = 3 };
constexpr std::array<uint8_t, 256> MakeEscapeTable() {
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
        if ((c & 0x60) == 0) t[c] = kControl;
    }
    for (unsigned c : {0x11u, 0x13u, 0x91u, 0x93u, 0x18u}) t[c] = kAlways;
    t[0x0D] = kAfterAt;
    t[0x8D] = kAfterAt;
    return t;
}
constexpr std::array<uint8_t, 256> EscapeTable = MakeEscapeTable();
// The same choices made for each of the two ways, as the data loop asks
// them: 0 as it is, 1 escaped, 2 escaped after '@'.
constexpr std::array<uint8_t, 256> MakeDataEscapes(bool all) {
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c) {
        const uint8_t kind = EscapeTable[c];
        t[c] = kind == kAlways || (all && kind != kPlain) ? 1 : (kind == kAfterAt ? 2 : 0);
    }
    return t;
}
constexpr std::array<uint8_t, 256> SomeEscapes = MakeDataEscapes(false);
constexpr std::array<uint8_t, 256> AllEscapes = MakeDataEscapes(true);

constexpr int kOutSize = 16384;
constexpr int kOutRoom = 2 * kSubpacketSize + 64;  // one subpacket at worst, escaped
uint8_t OutBuffer[kOutSize];
int outCount = 0;
bool escapeControls = false;
uint8_t lastOut = 0;

constexpr int kInSize = 16384;
uint8_t InBuffer[kInSize];
int inHead = 0;
int inTail = 0;
// The last header was a hex one: its CR and LF may still lie ahead of a
// subpacket that follows it (sz -e sends ZSINIT so).
bool hexTail = false;

const char kHexDigits[] = "0123456789abcdef";

void Put(uint8_t byte) {
    OutBuffer[outCount++] = byte;
}

void MakeRoom() {
    if (outCount > kOutSize - kOutRoom) Out::flush();
}

void PutEscaped(uint8_t byte) {
    const uint8_t kind = EscapeTable[byte];
    if (kind == kPlain || (kind == kAfterAt && (lastOut & 0x7F) != '@' && !escapeControls) ||
        (kind == kControl && !escapeControls)) {
        Put(byte);
    } else {
        Put(kDle);
        Put(static_cast<uint8_t>(byte ^ 0x40));
    }
    lastOut = byte;
}

void PutHex(uint8_t byte) {
    Put(static_cast<uint8_t>(kHexDigits[byte >> 4]));
    Put(static_cast<uint8_t>(kHexDigits[byte & 15]));
}

bool FlowControl(int c) { return (c & 0x7F) == 0x11 || (c & 0x7F) == 0x13; }

bool (*lookHook)() = nullptr;
int32_t lookedAt = 0;

// Milliseconds since a reading of the uptime clock, which wraps.
int32_t Since(int32_t then) {
    return static_cast<int32_t>(static_cast<uint32_t>(TickClock::uptime.load()) -
                                static_cast<uint32_t>(then));
}

// The look, when it is due: true when the user gave up.
bool LookGivesUp() {
    if (lookHook == nullptr || Since(lookedAt) < In::kLookEvery) return false;
    lookedAt = TickClock::uptime.load();
    return lookHook();
}

// The next read from the line, waiting at most hundredths for it, in
// pieces short enough for the look to come when due.
int Fill(uint16_t hundredths) {
    inHead = 0;
    inTail = 0;
    const int32_t limit = 10 * static_cast<int32_t>(hundredths);
    const int32_t start = TickClock::uptime.load();
    for (;;) {
        if (LookGivesUp()) return kGivenUp;
        const int32_t left = limit - Since(start);
        int32_t wait = left <= 0 ? 0 : (left + 9) / 10;
        if (lookHook != nullptr && wait > In::kLookEvery / 10) wait = In::kLookEvery / 10;
        const int got = CommPort::receiveMany(InBuffer, kInSize, static_cast<uint16_t>(wait));
        if (got > 0) {
            inTail = got;
            return InBuffer[inHead++];
        }
        // The port's own look ended the wait: the user gave up there.
        if (CommPort::lookGaveUp()) return kGivenUp;
        if (Since(start) >= limit || CommPort::lineGone()) return kTimeout;
    }
}

inline int Next(uint16_t hundredths) {
    if (inHead < inTail) return InBuffer[inHead++];
    return Fill(hundredths);
}

// One byte of an escaped field: 0..255, 0x100 | end letter for the end of
// a subpacket, or a negative result.  Unescaped XON and XOFF are the line's
// flow control and are skipped.
int Escaped() {
    int c;
    do {
        c = Next(kByteTimeout);
        if (c < 0) return c;
    } while (c != kDle && FlowControl(c));
    if (c != kDle) return c;
    int cans = 1;
    for (;;) {
        c = Next(kByteTimeout);
        if (c < 0) return c;
        if (c == kDle) {
            if (++cans >= 5) return kCancelled;
            continue;
        }
        if (!FlowControl(c)) break;
    }
    if (cans > 1) return kBadCheck;
    switch (c) {
        case kCrcE: case kCrcG: case kCrcQ: case kCrcW: return 0x100 | c;
        case 'l': return 0x7F;
        case 'm': return 0xFF;
        default: return (c & 0x60) == 0x40 ? c ^ 0x40 : kBadCheck;
    }
}

int HexNibble(int c) {
    c &= 0x7F;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int HexByte() {
    const int hi = Next(kByteTimeout);
    if (hi < 0) return hi;
    const int lo = Next(kByteTimeout);
    if (lo < 0) return lo;
    const int h = HexNibble(hi);
    const int l = HexNibble(lo);
    return h < 0 || l < 0 ? kBadCheck : (h << 4 | l);
}

// The seven bytes of a hex header (type, four, CRC-16).
int HexHeader(Header& h) {
    uint8_t raw[7];
    for (uint8_t& b : raw) {
        const int v = HexByte();
        if (v < 0) return v;
        b = static_cast<uint8_t>(v);
    }
    uint16_t crc = 0;
    for (uint8_t b : raw) crc = Crc16(crc, b);
    if (crc != 0) return kBadCheck;
    h.type = raw[0];
    memcpy(h.p, raw + 1, 4);
    hexTail = true;
    return kHex;
}

int BinaryHeader(Header& h, bool crc32) {
    uint8_t raw[9];
    const int size = crc32 ? 9 : 7;
    for (int i = 0; i < size; ++i) {
        const int v = Escaped();
        if (v < 0) return v;
        if (v > 0xFF) return kBadCheck;
        raw[i] = static_cast<uint8_t>(v);
    }
    if (crc32) {
        uint32_t crc = 0xFFFFFFFFu;
        for (int i = 0; i < 5; ++i) crc = Crc32(crc, raw[i]);
        crc = ~crc;
        const uint32_t sent = static_cast<uint32_t>(raw[5]) | static_cast<uint32_t>(raw[6]) << 8 |
                              static_cast<uint32_t>(raw[7]) << 16 | static_cast<uint32_t>(raw[8]) << 24;
        if (crc != sent) return kBadCheck;
    } else {
        uint16_t crc = 0;
        for (int i = 0; i < 7; ++i) crc = Crc16(crc, raw[i]);
        if (crc != 0) return kBadCheck;
    }
    h.type = raw[0];
    memcpy(h.p, raw + 1, 4);
    return crc32 ? kBin32 : kBin16;
}

}  // namespace

Header PositionHeader(uint8_t type, uint32_t position) {
    return Header{type,
                  {static_cast<uint8_t>(position), static_cast<uint8_t>(position >> 8),
                   static_cast<uint8_t>(position >> 16), static_cast<uint8_t>(position >> 24)}};
}

Header FlagsHeader(uint8_t type, uint8_t f0) { return Header{type, {0, 0, 0, f0}}; }

uint32_t PositionOf(const Header& h) {
    return static_cast<uint32_t>(h.p[0]) | static_cast<uint32_t>(h.p[1]) << 8 |
           static_cast<uint32_t>(h.p[2]) << 16 | static_cast<uint32_t>(h.p[3]) << 24;
}

uint16_t Crc16(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>(Crc16Table[((crc >> 8) ^ byte) & 0xFF] ^ (crc << 8));
}

uint32_t Crc32(uint32_t crc, uint8_t byte) {
    return Crc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

namespace Out {

void escapeAll(bool all) { escapeControls = all; }

void hexHeader(const Header& h) {
    MakeRoom();
    Put(kPad);
    Put(kPad);
    Put(kDle);
    Put(kHex);
    uint16_t crc = Crc16(0, h.type);
    PutHex(h.type);
    for (uint8_t b : h.p) {
        PutHex(b);
        crc = Crc16(crc, b);
    }
    PutHex(static_cast<uint8_t>(crc >> 8));
    PutHex(static_cast<uint8_t>(crc));
    Put('\r');
    Put(0x8A);
    // XON undoes a stray XOFF, except after the two headers that may end a
    // session (the XON would be left over for the shell).
    if (h.type != kAck && h.type != kFin) Put(0x11);
    lastOut = 0;
}

void binHeader(const Header& h, bool crc32) {
    MakeRoom();
    Put(kPad);
    Put(kDle);
    Put(crc32 ? kBin32 : kBin16);
    PutEscaped(h.type);
    for (uint8_t b : h.p) PutEscaped(b);
    if (crc32) {
        uint32_t crc = Crc32(0xFFFFFFFFu, h.type);
        for (uint8_t b : h.p) crc = Crc32(crc, b);
        crc = ~crc;
        for (int i = 0; i < 4; ++i) PutEscaped(static_cast<uint8_t>(crc >> (8 * i)));
    } else {
        uint16_t crc = Crc16(0, h.type);
        for (uint8_t b : h.p) crc = Crc16(crc, b);
        PutEscaped(static_cast<uint8_t>(crc >> 8));
        PutEscaped(static_cast<uint8_t>(crc));
    }
}

void subpacket(const uint8_t* data, int count, uint8_t end, bool crc32) {
    MakeRoom();
    if (crc32) {
        // The data in one pass with local copies of the buffer's place, the
        // last byte and the table: this loop is most of a send's time.
        const uint8_t* escapes = (escapeControls ? AllEscapes : SomeEscapes).data();
        uint8_t* out = OutBuffer + outCount;
        uint8_t last = lastOut;
        uint32_t crc = Crc32Block(0xFFFFFFFFu, data, count);
        for (int i = 0; i < count; ++i) {
            const uint8_t byte = data[i];
            const uint8_t kind = escapes[byte];
            if (kind == 0 || (kind == 2 && (last & 0x7F) != '@')) {
                *out++ = byte;
            } else {
                *out++ = kDle;
                *out++ = static_cast<uint8_t>(byte ^ 0x40);
            }
            last = byte;
        }
        outCount = static_cast<int>(out - OutBuffer);
        lastOut = last;
        Put(kDle);
        Put(end);
        crc = ~Crc32(crc, end);
        for (int i = 0; i < 4; ++i) PutEscaped(static_cast<uint8_t>(crc >> (8 * i)));
    } else {
        uint16_t crc = 0;
        for (int i = 0; i < count; ++i) {
            PutEscaped(data[i]);
            crc = Crc16(crc, data[i]);
        }
        Put(kDle);
        Put(end);
        crc = Crc16(crc, end);
        PutEscaped(static_cast<uint8_t>(crc >> 8));
        PutEscaped(static_cast<uint8_t>(crc));
    }
    // After ZCRCW the receiver may have to see the XON that lets it go on.
    if (end == kCrcW) Put(0x11);
}

void text(const char* s) {
    MakeRoom();
    for (; *s != '\0' && outCount < kOutSize; ++s) Put(static_cast<uint8_t>(*s));
}

void cancel() {
    MakeRoom();
    for (int i = 0; i < 8; ++i) Put(0x18);
    for (int i = 0; i < 8; ++i) Put(0x08);
    flush();
}

void flush() {
    if (outCount > 0) CommPort::sendMany(OutBuffer, outCount);
    outCount = 0;
}

}  // namespace Out

namespace In {

void reset() {
    inHead = 0;
    inTail = 0;
}

void setLook(bool (*look)()) {
    lookHook = look;
    lookedAt = TickClock::uptime.load();
}

namespace {
// What followed the stream's last byte that text does not hold, such as the
// remote shell's words once the peer has gone: it is kept for the terminal.
constexpr int kTextRunSize = 1024;
uint8_t TextRun[kTextRunSize];
int textRun = 0;

bool TextByte(uint8_t c) {
    return (c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n' || c == '\t' || c == 0x1B;
}

// Takes a piece of what came; true when a run of text too long to be the
// stream's has come (the rest is the terminal's).
bool NoteText(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if (!TextByte(bytes[i])) {
            textRun = 0;
        } else if (textRun < kTextRunSize) {
            TextRun[textRun++] = bytes[i];
        } else {
            return true;
        }
    }
    return false;
}
}  // namespace

void swallow() {
    constexpr uint16_t kQuiet = 25;         // hundredths without a byte
    constexpr int32_t kAgainMs = 1000;      // the cancel again after this
    constexpr int32_t kLongestMs = 10000;   // and never longer than this
    bool (*look)() = lookHook;
    lookHook = nullptr;
    const CommPort::Look portLook = CommPort::setLook(nullptr);
    reset();
    const int32_t start = TickClock::uptime.load();
    int32_t sentAt = start;
    int32_t keyAt = start;
    textRun = 0;
    for (int got; !CommPort::lineGone() && (got = CommPort::receiveMany(InBuffer, kInSize, kQuiet)) > 0;) {
        if (NoteText(InBuffer, got)) break;
        if (Since(start) >= kLongestMs) break;
        // A key ends it: the user need not wait for a remote that goes on.
        if (Since(keyAt) >= In::kLookEvery) {
            keyAt = TickClock::uptime.load();
            if (Console::readKey() != 0) break;
        }
        if (Since(sentAt) >= kAgainMs) {
            Out::cancel();
            sentAt = TickClock::uptime.load();
        }
    }
    // Text with a line end after the stream: the remote's own words.
    if (memchr(TextRun, '\n', static_cast<size_t>(textRun)) != nullptr ||
        memchr(TextRun, '\r', static_cast<size_t>(textRun)) != nullptr)
        ReceiveRing::giveBack(TextRun, textRun);
    reset();
    lookHook = look;
    CommPort::setLook(portLook);
}

int byte(uint16_t hundredths) { return Next(hundredths); }

void giveBack() {
    ReceiveRing::giveBack(InBuffer + inHead, inTail - inHead);
    inHead = inTail;
}

int peek() {
    if (inHead < inTail) return InBuffer[inHead];
    if (Fill(0) < 0) return -1;
    --inHead;
    return InBuffer[inHead];
}

int look(uint16_t hundredths) {
    if (inHead < inTail) return InBuffer[inHead];
    const int c = Fill(hundredths);
    if (c < 0) return c;
    --inHead;
    return c;
}

int header(Header& h, uint16_t hundredths) {
    hexTail = false;
    long garbage = 0;
    int cans = 0;
    int c = Next(hundredths);
    for (;;) {
        if (c < 0) return c;
        if (c == kDle) {
            if (++cans >= 5) return kCancelled;
        } else {
            cans = 0;
        }
        if (c == kPad) {
            do {
                c = Next(kByteTimeout);
            } while (c == kPad);
            if (c == kDle) {
                const int format = Next(kByteTimeout);
                if (format == kHex) return HexHeader(h);
                if (format == kBin16 || format == kBin32) return BinaryHeader(h, format == kBin32);
                // A CAN after the ZDLE: the two count towards a cancel.
                if (format == kDle) cans = 1;
                c = format;
            }
            continue;
        }
        if (++garbage > kGarbageLimit) return kGarbage;
        c = Next(hundredths);
    }
}

int subpacket(uint8_t* data, int max, int& count, bool crc32) {
    count = 0;
    uint32_t crc = crc32 ? 0xFFFFFFFFu : 0;
    if (hexTail) {
        hexTail = false;
        // Its CR, then its LF, either parity.
        for (const int tail : {'\r', '\n'}) {
            const int c = look(kByteTimeout);
            if (c < 0) return c;
            if ((c & 0x7F) != tail) continue;
            Next(0);
        }
    }
    for (;;) {
        // The run of plain bytes already read goes at once, its CRC-32 eight
        // bytes a step: most of a received stream is such runs.
        int run = 0;
        const int room = max - count;
        while (run < room && inHead + run < inTail) {
            const uint8_t b = InBuffer[inHead + run];
            if (b == kDle || FlowControl(b)) break;
            ++run;
        }
        if (run > 0) {
            const uint8_t* from = InBuffer + inHead;
            memcpy(data + count, from, static_cast<size_t>(run));
            if (crc32) {
                crc = Crc32Block(crc, from, run);
            } else {
                for (int i = 0; i < run; ++i) crc = Crc16(static_cast<uint16_t>(crc), from[i]);
            }
            inHead += run;
            count += run;
            continue;
        }
        const int c = Escaped();
        if (c < 0) return c;
        if (c > 0xFF) {
            const auto end = static_cast<uint8_t>(c & 0xFF);
            const int checkSize = crc32 ? 4 : 2;
            uint8_t check[4];
            for (int i = 0; i < checkSize; ++i) {
                const int v = Escaped();
                if (v < 0) return v;
                if (v > 0xFF) return kBadCheck;
                check[i] = static_cast<uint8_t>(v);
            }
            if (crc32) {
                crc = ~Crc32(crc, end);
                const uint32_t sent = static_cast<uint32_t>(check[0]) |
                                      static_cast<uint32_t>(check[1]) << 8 |
                                      static_cast<uint32_t>(check[2]) << 16 |
                                      static_cast<uint32_t>(check[3]) << 24;
                return crc == sent ? end : kBadCheck;
            }
            uint16_t crc16 = Crc16(static_cast<uint16_t>(crc), end);
            crc16 = Crc16(crc16, check[0]);
            crc16 = Crc16(crc16, check[1]);
            return crc16 == 0 ? end : kBadCheck;
        }
        if (count >= max) return kBadCheck;
        data[count++] = static_cast<uint8_t>(c);
        crc = crc32 ? Crc32(crc, static_cast<uint8_t>(c))
                    : Crc16(static_cast<uint16_t>(crc), static_cast<uint8_t>(c));
    }
}

}  // namespace In

}  // namespace Zmodem
