// KERMIT packets: framing (classic and extended-length), the block checks,
// the time limits of reading, and the send-init exchange with its
// capabilities.
#include "kermit/kermit_packet.h"

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "machine/tick_clock.h"
#include "platform/dos.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "ui/settings_display.h"
#include "ui/transfer_window.h"

KermitTransferRecord KermitTransfer;
KermitFileRecord KermitFile;
KermitSlot KermitSlots[kKermitSlots];
uint8_t KermitSlotData[kKermitSlots][kKermitBuffer];

void ClearKermitSlots() {
    for (KermitSlot& slot : KermitSlots) slot = KermitSlot{};
}

namespace {

constexpr uint8_t kSoh = 1;
constexpr int kMarkAttempts = 30;
constexpr uint16_t kMarkWait = 100;   // hundredths: one second per attempt at most
constexpr uint16_t kCharWait = 1000;  // hundredths: ten seconds per character
constexpr int kInitFields = 9;
constexpr int kOfferFields = 18;
constexpr int kClassicLength = 94;
// A peer that takes long packets without saying how long.
constexpr int kDefaultLongLength = 500;

// The longest packet this side asks a sender for on a link that is not
// streamed (a line that may damage data).  A sender cannot shorten a packet
// once it is in the window, only send it again as it was: at one damaged
// byte in a thousand, a packet of a few thousand bytes seldom arrives whole
// however often it goes, while a thousand bytes cost little on a clean line.
// Without a window half that: such a sender (G-Kermit) does not shorten its
// packets after damage at all, and gives up a packet after a few tries.
constexpr int kUnsureLineLength = 1000;

// The first capability byte (before tochar) and the WHATAMI field.
constexpr uint8_t kCapasAttributes = 8, kCapasWindows = 4, kCapasLong = 2, kCapasMore = 1;
constexpr uint8_t kWhatValid = 32, kWhatStreams = 8, kWhatBinary = 2;

// ReadBody results besides a packet type.
constexpr int kNoPacket = 0;
constexpr int kRestart = -2;

// The wait for a mark beyond the classic link: a slack for the turnaround
// and twice the time one packet takes on the line, at most thirty seconds.
constexpr int32_t kSlackMs = 2000;
constexpr int32_t kLongestQuietMs = 30000;  // the thirty attempts' bound
// A packet's characters beyond its data: mark, header, check, EOL.
constexpr int32_t kFrameChars = 10;
// Samples of the line's speed come from at least this many characters.
constexpr int kSampleChars = 256;
// A repeated acknowledgement goes out after this long without any.
constexpr int32_t kKeepAliveMs = 1000;

Ticker WaitClock;

// A packet is built here, parity applied, and leaves in one driver request
// (two on the classic link, which clears the line before the block check).
// Room for the most padding, the extended header, the longest data, CRC and EOL.
constexpr int kOutSize = 96 + 7 + kKermitMaxLong + 4;
uint8_t OutBuffer[kOutSize];
int OutCount = 0;

void Flush() {
    if (OutCount > 0) CommPort::sendMany(OutBuffer, OutCount);
    OutCount = 0;
}

void Put(uint8_t ch) {
    const uint8_t byte = ApplyParity(ch, Settings.parity);
    // Modems that take shift-out as a command need CommPort's prefix before it.
    if (Settings.modemType == 4 || Settings.modemType == 8) {
        Flush();
        CommPort::send(byte);
        return;
    }
    if (OutCount == kOutSize) Flush();
    OutBuffer[OutCount++] = byte;
}

uint8_t Fold(uint8_t sum) { return static_cast<uint8_t>((sum + ((sum & 0xC0) >> 6)) & 0x3F); }

// The running block check over LEN to the end of DATA: the sum for types 1
// and 2, CRC-16 (the reversed CCITT polynomial, as the protocol has it) for 3.
struct Check {
    unsigned sum = 0;
    uint16_t crc = 0;
    void add(uint8_t ch) {
        sum += ch;
        uint16_t c = ch;
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>(((crc ^ c) & 1) != 0 ? (crc >> 1) ^ 0x8408 : crc >> 1);
            c = static_cast<uint16_t>(c >> 1);
        }
    }
    // The check characters of the given type into out; returns how many.
    int chars(int type, uint8_t* out) const {
        if (type == 3) {
            out[0] = ToChar((crc >> 12) & 0x0F);
            out[1] = ToChar((crc >> 6) & 0x3F);
            out[2] = ToChar(crc & 0x3F);
            return 3;
        }
        if (type == 2) {
            out[0] = ToChar((sum >> 6) & 0x3F);
            out[1] = ToChar(sum & 0x3F);
            return 2;
        }
        out[0] = ToChar(Fold(static_cast<uint8_t>(sum)));
        return 1;
    }
};

Check ReadCheck;

// A received character, cut to seven bits when the line has parity; -1 for none.
int Receive(uint16_t hundredths) {
    const int ch = CommPort::receive(hundredths);
    if (ch < 0 || Settings.parity == 0) return ch;
    return ch & 0x7F;
}

// One character of LEN to DATA: summed, or kNoPacket on time-out, or kRestart on SOH.
int TakeSummed(int* ch) {
    *ch = Receive(kCharWait);
    if (*ch < 0) return kNoPacket;
    if (*ch == kSoh) return kRestart;
    KermitTransfer.checksum = static_cast<uint8_t>(KermitTransfer.checksum + *ch);
    ReadCheck.add(static_cast<uint8_t>(*ch));
    return 1;
}

int CheckLength(uint8_t type) { return type == 'S' ? 1 : KermitTransfer.blockCheck; }

int Clamp(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

int OwnCheck() { return Clamp(Settings.kermitCheck, 1, 3); }
int OwnWindow() { return Clamp(Settings.kermitWindow, 1, kKermitMaxWindow); }
bool OwnLong() { return OwnPacketLength() > kClassicLength; }
bool OwnAttributes() { return Settings.kermitAttributes != 0; }
bool OwnStreaming() {
    return Settings.kermitStreaming == 2 || (Settings.kermitStreaming == 1 && Platform::lineReliable());
}

uint8_t OwnCapas() {
    uint8_t capas = 0;
    if (OwnAttributes()) capas |= kCapasAttributes;
    if (OwnWindow() > 1) capas |= kCapasWindows;
    if (OwnLong()) capas |= kCapasLong;
    return capas;
}

// Nothing beyond the classic exchange to offer: the nine classic fields.
bool OwnClassic() { return OwnCheck() == 1 && OwnCapas() == 0 && !OwnStreaming(); }

bool ClassicLink() {
    const KermitTransferRecord& k = KermitTransfer;
    return !k.longPackets && k.windowSize <= 1 && !k.streaming;
}

// The last acknowledgement sent, for the keep-alive, and when this side
// last sent anything.
uint8_t LastAck[8];
int LastAckLength = -1;
int LastAckSeq = 0;
int32_t LastSentAt = 0;
int32_t LastSentChars = 0;  // of the last packet sent, framing included

// Only while a data packet of the window that this side has not yet taken
// comes in: one sent again (its answer lost, or the sender timed out) may
// come when the sender has moved on to a packet that it sends alone and
// waits for, and there an answer of another number makes it send again.
void KeepAlive(int type, int seq) {
    const KermitTransferRecord& k = KermitTransfer;
    if (!k.keepAlive || LastAckLength < 0 || type != 'D') return;
    if (SeqDistance(k.seq, seq) >= k.windowSize) return;
    const KermitSlot& held = KermitSlots[SlotOf(seq)];
    if (held.used && held.seq == seq) return;
    const int32_t now = TickClock::uptime.load();
    if (static_cast<uint32_t>(now - LastSentAt) < static_cast<uint32_t>(kKeepAliveMs)) return;
    SendPacket('Y', LastAckSeq, LastAckLength, LastAck);
}

// Waits for the mark; 1 when SOH came, 0 after the attempts, the time limit
// or the cancel key.  Each stray character uses up one attempt.
int WaitForMark() {
    const int slot = TickClock::addTicker(&WaitClock);
    WaitClock.store(0);
    const int32_t limit = MarkLimitMs() < 0 ? (kMarkAttempts + 1) * 1000 : MarkLimitMs();
    int result = 0;
    for (int attempt = 0; attempt < kMarkAttempts && !CommPort::lineGone(); ++attempt) {
        const int32_t left = slot < 0 ? (kMarkAttempts - attempt) * 1000 : limit - WaitClock.load();
        if (left <= 0) break;
        const auto wait = static_cast<uint16_t>(left < 1000 ? (left + 9) / 10 : kMarkWait);
        if (Receive(wait) == kSoh) {
            result = 1;
            break;
        }
        const int key = Console::readKey();
        if (key != 0 && key == Settings.cancelKey) {
            TransferWindow::triesUsed = static_cast<uint16_t>(TransferWindow::triesLimit + 1);
            break;
        }
    }
    if (slot >= 0) TickClock::removeTicker(slot);
    return result;
}

// Everything after the mark: the packet type, kNoPacket, or kRestart.
int ReadBody(int* length, int* seq, uint8_t* data) {
    const KermitTransferRecord& k = KermitTransfer;
    const int32_t began = TickClock::uptime.load();
    KermitTransfer.checksum = 0;
    ReadCheck = Check{};
    int len = 0;
    int sq = 0;
    int type = 0;
    int result = TakeSummed(&len);
    if (result != 1) return result;
    const int lenValue = UnChar(static_cast<uint8_t>(len));
    // Without long packets a length below "#" or beyond the data buffer
    // comes only from a broken line: the packet is bad, and the rest of it
    // is stray characters.
    if (!k.longPackets && (lenValue - 3 < 0 || lenValue - 3 > kKermitMaxData)) return kNoPacket;
    if ((result = TakeSummed(&sq)) != 1) return result;
    if ((result = TakeSummed(&type)) != 1) return result;
    const int checkLength = CheckLength(static_cast<uint8_t>(type));
    int count = lenValue - 2 - checkLength;
    const int most = k.longPackets ? kKermitMaxLong : kKermitMaxData;
    if (k.longPackets && lenValue == 0) {
        // Extended header: LENX1, LENX2 and a header check of its own.
        int x1 = 0;
        int x2 = 0;
        if ((result = TakeSummed(&x1)) != 1) return result;
        if ((result = TakeSummed(&x2)) != 1) return result;
        const uint8_t headerSum = KermitTransfer.checksum;
        int header = 0;
        if ((result = TakeSummed(&header)) != 1) return result;
        if (Fold(headerSum) != UnChar(static_cast<uint8_t>(header))) return kNoPacket;
        count = UnChar(static_cast<uint8_t>(x1)) * 95 + UnChar(static_cast<uint8_t>(x2)) - checkLength;
    }
    if (count < 0 || count > most) return kNoPacket;
    for (int i = 0; i < count; ++i) {
        int ch = 0;
        if ((i & 63) == 0) KeepAlive(type, UnChar(static_cast<uint8_t>(sq)));
        if ((result = TakeSummed(&ch)) != 1) return result;
        data[i] = static_cast<uint8_t>(ch);
    }
    data[count] = 0;
    uint8_t expected[3];
    ReadCheck.chars(checkLength, expected);
    bool good = true;
    for (int i = 0; i < checkLength; ++i) {
        const int check = Receive(kCharWait);
        if (check < 0) return kNoPacket;
        if (check == kSoh) return kRestart;
        if (check != expected[i]) good = false;
    }
    if (!good) return kNoPacket;
    if (count >= kSampleChars) NoteLineTime(count + kFrameChars, TickClock::uptime.load() - began);
    *length = count;
    *seq = UnChar(static_cast<uint8_t>(sq));
    return type;
}

bool IsLetter(int ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

void AdoptField(int position, uint8_t ch) {
    KermitTransferRecord& k = KermitTransfer;
    switch (position) {
        case 9: k.repeatPrefix = ch; break;
        case 8: k.peerCheck = (ch >= '1' && ch <= '3') ? static_cast<uint8_t>(ch - '0') : 1; break;
        case 7: k.binQuote = ch; break;
        case 6: k.ctlQuote = ch; break;
        case 5: k.eol = static_cast<uint8_t>(UnChar(ch)); break;
        case 4: k.padChar = Ctl(ch); break;
        case 3: k.padCount = static_cast<int16_t>(UnChar(ch)); break;
        case 2: TransferWindow::triesLimit = static_cast<uint16_t>(UnChar(ch)); break;
        case 1: {
            const int m = UnChar(ch);
            if (m <= kKermitMaxData) k.peerMaxLength = static_cast<int16_t>(m);
            break;
        }
        default: break;
    }
}

// The fields after the classic nine: capability bytes, WINDO, MAXLX1 and
// MAXLX2, four checkpoint fields, WHATAMI.
void AdoptCapabilities(const uint8_t* data, int length) {
    KermitTransferRecord& k = KermitTransfer;
    k.peerCapas = 0;
    k.peerWindow = 1;
    k.peerLongLength = kDefaultLongLength;
    k.peerStreams = false;
    if (length <= kInitFields) return;
    int at = kInitFields;
    k.peerCapas = static_cast<uint8_t>(UnChar(data[at]) & 0x3F);
    while (at < length && (UnChar(data[at]) & kCapasMore) != 0) ++at;
    ++at;
    if (at < length) {
        const int window = UnChar(data[at]);
        k.peerWindow = static_cast<uint8_t>(Clamp(window, 1, kKermitMaxWindow));
    }
    if (at + 2 < length) {
        const int n = UnChar(data[at + 1]) * 95 + UnChar(data[at + 2]);
        if (n > 0) k.peerLongLength = static_cast<uint16_t>(n > kKermitMaxLong ? kKermitMaxLong : n);
    }
    const int whatAmI = at + 7;
    if (whatAmI < length) {
        const int w = UnChar(data[whatAmI]);
        k.peerStreams = (w & kWhatValid) != 0 && (w & kWhatStreams) != 0;
    }
}

// What both sides take: the same rule on either end of the exchange.
void Agree() {
    KermitTransferRecord& k = KermitTransfer;
    const uint8_t capas = OwnCapas() & k.peerCapas;
    k.agreedCheck = static_cast<uint8_t>(k.peerCheck <= OwnCheck() ? k.peerCheck : 1);
    k.windowSize = static_cast<uint8_t>((capas & kCapasWindows) != 0
                                            ? (k.peerWindow < OwnWindow() ? k.peerWindow : OwnWindow())
                                            : 1);
    k.longPackets = (capas & kCapasLong) != 0;
    k.attributes = (capas & kCapasAttributes) != 0;
    k.streaming = OwnStreaming() && k.peerStreams;
    // Control characters go bare only to a peer that shows itself a full
    // KERMIT, one with sliding windows or streaming.  Long packets alone
    // say nothing of it: boot loaders (U-Boot) offer them and take every
    // control character as a packet's end or junk unless it is prefixed.
    k.bareControls = (k.windowSize > 1 || k.streaming) && !k.binQuoting && Settings.parity == 0;
    k.sendLimit = static_cast<uint16_t>(
        k.longPackets ? (k.peerLongLength < OwnPacketLength() ? k.peerLongLength : OwnPacketLength())
                      : k.peerMaxLength);
    SetPacketLength(k.sendLimit);
}

}  // namespace

int OwnPacketLength() { return Clamp(Settings.kermitPacketLength, kClassicLength, kKermitMaxLong); }

int32_t MarkLimitMs() {
    const KermitTransferRecord& k = KermitTransfer;
    if (ClassicLink()) return -1;
    // Until the line has been measured, the rate set for the port.
    int32_t rate = static_cast<int32_t>(k.lineRate);
    if (rate == 0) rate = static_cast<int32_t>(NormaliseBaud(Settings.baud) / 10);
    if (rate < 1) rate = 1;
    // The longest packet that may be on its way: the agreed length (the one
    // in use may have shrunk after damage while longer ones are in flight).
    const int32_t chars = (k.longPackets ? k.sendLimit : kClassicLength) + kFrameChars;
    const int64_t ms = kSlackMs + 2 * static_cast<int64_t>(chars) * 1000 / rate;
    return ms > kLongestQuietMs ? kLongestQuietMs : static_cast<int32_t>(ms);
}

void NoteExchange(int answerLength) {
    NoteLineTime(LastSentChars + answerLength + kFrameChars, TickClock::uptime.load() - LastSentAt);
}

namespace {
bool RateFromLongSamples = false;  // lineRate comes from long samples
}  // namespace

// Every sample is at most the line's speed (the time includes the peer's
// turnaround), and a sample of a few characters is far below it, the time
// being counted in ticks of 16 ms: such a sample only raises a lower
// estimate, until a longer one is known.  Of a longer one, a slower sample
// counts at once (a line that slows down must not bring time-outs), a
// faster one a quarter at a time.
void NoteLineTime(int bytes, int32_t ms) {
    KermitTransferRecord& k = KermitTransfer;
    if (bytes <= 0) return;
    if (ms < 16) ms = 16;
    const int64_t sample64 = static_cast<int64_t>(bytes) * 1000 / ms;
    const uint32_t sample = sample64 > 100000000 ? 100000000u : static_cast<uint32_t>(sample64);
    if (bytes < kSampleChars) {
        if (!RateFromLongSamples && sample > k.lineRate) k.lineRate = sample;
        return;
    }
    if (!RateFromLongSamples || sample < k.lineRate) {
        k.lineRate = sample;
    } else {
        k.lineRate = static_cast<uint32_t>((3ull * k.lineRate + sample) / 4);
    }
    RateFromLongSamples = true;
}

int AskedLength() {
    const KermitTransferRecord& k = KermitTransfer;
    const int own = OwnPacketLength();
    const int unsure = k.windowSize > 1 ? kUnsureLineLength : kUnsureLineLength / 2;
    if (k.peerKnown && !k.streaming && own > unsure) return unsure;
    return own;
}

void ResetKermitTransfer() {
    KermitTransferRecord& k = KermitTransfer;
    const bool parity = Settings.parity != 0;
    k.peerMaxLength = kKermitMaxData;
    k.padCount = 0;
    k.padChar = 0;
    k.eol = 13;
    k.ctlQuote = '#';
    k.binQuote = parity ? '&' : 'N';
    k.binQuoting = parity;
    k.repeatPrefix = '~';
    k.repeating = true;
    k.repeatCount = 0;
    k.fillLimit = 86;
    std::strcpy(k.message, "File Not Transferred");
    k.fileName[0] = '\0';
    k.fileSpec[0] = '\0';
    k.remaining = 0;
    k.current = -1;
    k.lookahead = -1;
    k.peerKnown = false;
    k.peerCheck = 1;
    k.peerCapas = 0;
    k.peerWindow = 1;
    k.peerLongLength = kDefaultLongLength;
    k.peerStreams = false;
    k.blockCheck = 1;
    k.agreedCheck = 1;
    k.windowSize = 1;
    k.longPackets = false;
    k.streaming = false;
    k.attributes = false;
    k.sendLimit = kClassicLength;
    k.packetLength = kClassicLength;
    k.lineRate = 0;
    RateFromLongSamples = false;
    k.keepAlive = false;
    k.bareControls = false;
    LastAckLength = -1;
    k.dateKnown = false;
    k.refused = false;
    k.refusedAny = false;
    KermitFile.handle = 0;
    KermitFile.position = 0;
    KermitFile.count = 0;
    KermitFile.failed = false;
    KermitFile.written = 0;
    KermitFile.text = false;
    KermitFile.heldCr = false;
    ClearKermitSlots();
    TransferWindow::triesLimit = 40;
    TransferWindow::triesUsed = 0;
    TransferWindow::lastStatus[0] = '\0';
    CommPort::purge(0);
}

void SendPacketWithCheck(uint8_t type, int seq, int length, const uint8_t* data, int check) {
    const KermitTransferRecord& k = KermitTransfer;
    LastSentAt = TickClock::uptime.load();
    LastSentChars = length + kFrameChars;
    if (type == 'Y' && length <= static_cast<int>(sizeof LastAck) && data != LastAck) {
        LastAckSeq = seq;
        LastAckLength = length;
        std::memcpy(LastAck, data, static_cast<size_t>(length));
    }
    for (int i = 0; i < k.padCount; ++i) Put(k.padChar);
    Put(kSoh);
    Check sum;
    uint8_t folded = 0;
    auto summed = [&sum, &folded](uint8_t ch) {
        Put(ch);
        sum.add(ch);
        folded = static_cast<uint8_t>(folded + ch);
    };
    if (k.longPackets && length + 2 + check > kClassicLength) {
        const int n = length + check;
        summed(ToChar(0));
        summed(ToChar(seq));
        summed(type);
        summed(ToChar(n / 95));
        summed(ToChar(n % 95));
        summed(ToChar(Fold(folded)));
    } else {
        summed(ToChar(length + 2 + check));
        summed(ToChar(seq));
        summed(type);
    }
    for (int i = 0; i < length; ++i) summed(data[i]);
    // Whatever came in while the packet went out (an echo, a stale reply) is
    // never taken for the answer.  With a window in flight the answers to
    // earlier packets count, so nothing is thrown away then.
    if (k.windowSize <= 1 && !k.streaming) {
        Flush();
        CommPort::purge(0);
    }
    uint8_t chars[3];
    const int n = sum.chars(check, chars);
    for (int i = 0; i < n; ++i) Put(chars[i]);
    Put(k.eol);
    Flush();
}

void SendPacket(uint8_t type, int seq, int length, const uint8_t* data) {
    SendPacketWithCheck(type, seq, length, data, CheckLength(type));
}

namespace {

bool Damaged = false;  // the last read found a packet, but not a good one

uint8_t ReadAfterMark(int* length, int* seq, uint8_t* data) {
    int result = kRestart;
    while (result == kRestart) result = ReadBody(length, seq, data);
    Damaged = result == kNoPacket;
    return static_cast<uint8_t>(result);
}

}  // namespace

uint8_t ReadPacket(int* length, int* seq, uint8_t* data) {
    Damaged = false;
    if (!WaitForMark()) return 0;
    return ReadAfterMark(length, seq, data);
}

uint8_t ReadPacketQuiet(int32_t ms, int* length, int* seq, uint8_t* data) {
    Damaged = false;
    const uint32_t began = static_cast<uint32_t>(TickClock::uptime.load());
    uint32_t heard = began;
    // Characters that keep coming (the rest of a damaged packet) do not
    // make the line quiet, within the usual limit of the wait.
    int32_t most = MarkLimitMs();
    if (most < ms) most = ms;
    for (;;) {
        if (CommPort::lineGone()) return 0;
        const uint32_t now = static_cast<uint32_t>(TickClock::uptime.load());
        int32_t left = ms - static_cast<int32_t>(now - heard);
        const int32_t total = most - static_cast<int32_t>(now - began);
        if (total < left) left = total;
        if (left <= 0) return 0;
        const int ch = Receive(static_cast<uint16_t>(left < 1000 ? (left + 9) / 10 : kMarkWait));
        if (ch == kSoh) return ReadAfterMark(length, seq, data);
        if (ch >= 0) heard = static_cast<uint32_t>(TickClock::uptime.load());
        const int key = Console::readKey();
        if (key != 0 && key == Settings.cancelKey) {
            TransferWindow::triesUsed = static_cast<uint16_t>(TransferWindow::triesLimit + 1);
            return 0;
        }
    }
}

bool LastReadDamaged() { return Damaged; }

uint8_t PollPacket(int* length, int* seq, uint8_t* data) {
    while (CommPort::available() != 0) {
        if (Receive(0) != kSoh) continue;
        return ReadAfterMark(length, seq, data);
    }
    Damaged = false;
    return 0;
}

int BuildInitParams(uint8_t* data) {
    const KermitTransferRecord& k = KermitTransfer;
    data[0] = ToChar(kKermitMaxData);  // MAXL
    data[1] = ToChar(40);              // TIME
    data[2] = ToChar(0);               // NPAD
    data[3] = Ctl(0);                  // PADC
    data[4] = ToChar(13);              // EOL
    data[5] = k.ctlQuote;
    data[6] = static_cast<uint8_t>(k.binQuote);
    // An answer names what was agreed; an offer, what this side would use.
    data[7] = static_cast<uint8_t>('0' + (k.peerKnown ? k.agreedCheck : OwnCheck()));
    data[8] = static_cast<uint8_t>(k.repeatPrefix);
    data[9] = 0;
    // An answer names only what both sides take; when that is nothing
    // beyond the classic exchange, the answer is the classic one.
    if (k.peerKnown ? ((OwnCapas() & k.peerCapas) == 0 && !k.streaming) : OwnClassic()) {
        return kInitFields;
    }
    const uint8_t capas = k.peerKnown ? static_cast<uint8_t>(OwnCapas() & k.peerCapas) : OwnCapas();
    const int window = k.peerKnown ? k.windowSize : OwnWindow();
    const int longest = OwnLong() ? AskedLength() : 0;
    const bool streams = k.peerKnown ? k.streaming : OwnStreaming();
    data[9] = ToChar(capas);
    data[10] = ToChar(window);
    data[11] = ToChar(longest / 95);  // MAXLX1, MAXLX2
    data[12] = ToChar(longest % 95);
    data[13] = '0';                   // no checkpoints
    data[14] = '_';
    data[15] = '_';
    data[16] = '_';
    data[17] = ToChar(kWhatValid | kWhatBinary | (streams ? kWhatStreams : 0));
    data[18] = 0;
    return kOfferFields;
}

void AdoptInitParams(const uint8_t* data, int length, bool offer) {
    KermitTransferRecord& k = KermitTransfer;
    // "&" when this side asks for eight-bit prefixing (the line has parity).
    const uint16_t own = k.binQuote;
    const uint16_t ownRepeat = k.repeatPrefix;
    const int full = length;
    if (length > kInitFields) length = kInitFields;
    k.repeatPrefix = ' ';
    k.binQuoting = false;
    k.repeating = false;
    k.peerCheck = 1;
    for (int position = length; position >= 1; --position) AdoptField(position, data[position - 1]);
    if (TransferWindow::triesLimit > 94) TransferWindow::triesLimit = 94;
    if (TransferWindow::triesLimit < 20) TransferWindow::triesLimit = 20;
    // Repeat counts only when both sides name the same prefix, and one that
    // can be a prefix (33 to 62 or 96 to 126, the protocol's range) other
    // than the control prefix.  A receiver that
    // declines names something else ("N" from U-Boot, blank from others);
    // taking that for the prefix would send its counts as data.  An offer
    // is agreed to by naming its prefix again in the answer.
    const uint16_t r = k.repeatPrefix;
    k.repeating = ((r >= 33 && r <= 62) || (r >= 96 && r <= 126)) && r != k.ctlQuote &&
                  (offer || r == ownRepeat);
    if (!k.repeating) k.repeatPrefix = ' ';
    // "Y" only agrees to a prefix that this side asks for: peers answer an
    // offer of "N" with "Y" and then take "&" as an ordinary character.
    if (k.binQuote == 'Y') k.binQuote = own == '&' ? '&' : 'N';
    const uint16_t q = k.binQuote;
    k.binQuoting = !(q < 33 || IsLetter(q) || q == k.ctlQuote ||
                     (k.repeating && q == k.repeatPrefix));
    int fill = k.peerMaxLength - 4;
    if (k.repeating) fill -= 2;
    if (k.binQuoting) fill -= 1;
    // With both prefixings a source byte can take six characters (a run of
    // two eight-bit control characters); one more keeps the field within the
    // peer's MAXL, so that LEN never becomes DEL.
    if (k.repeating && k.binQuoting) fill -= 1;
    // A peer that leaves no room for data (MAXL of a blank, say) still gets
    // one source byte per packet rather than an empty file sent as complete.
    if (fill < 1) fill = 1;
    k.fillLimit = static_cast<int16_t>(fill);
    AdoptCapabilities(data, full);
    k.peerKnown = true;
    Agree();
}

uint8_t SingleCheck(const uint8_t* chars, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) sum += chars[i];
    return ToChar(Fold(static_cast<uint8_t>(sum)));
}

void BeginAgreedCheck() { KermitTransfer.blockCheck = KermitTransfer.agreedCheck; }

void SetPacketLength(int length) {
    KermitTransferRecord& k = KermitTransfer;
    const int extra = k.agreedCheck - 1;  // check characters beyond the first
    if (!k.longPackets) {
        // The classic fill limit, less what a longer check takes.
        k.packetLength = static_cast<uint16_t>(k.peerMaxLength);
        int fill = k.fillLimit;
        if (k.peerKnown && extra > 0) {
            fill = k.peerMaxLength - 4 - extra;
            if (k.repeating) fill -= 2;
            if (k.binQuoting) fill -= 1;
            if (k.repeating && k.binQuoting) fill -= 1;
            if (fill < 1) fill = 1;
        }
        k.fillLimit = static_cast<int16_t>(fill);
        return;
    }
    const int shortest = k.sendLimit < kClassicLength ? k.sendLimit : kClassicLength;
    length = Clamp(length, shortest, k.sendLimit);
    if (length <= kClassicLength && length > k.peerMaxLength) length = k.peerMaxLength;
    k.packetLength = static_cast<uint16_t>(length);
    // Room for data: the header (three or six characters), the check, and
    // the most one source byte can add past the fill limit.
    const int room = length <= kClassicLength ? length - 2 - k.agreedCheck : length - 5 - k.agreedCheck;
    int fill = room - 5;
    if (fill < 1) fill = 1;
    k.fillLimit = static_cast<int16_t>(fill);
}

void ShowKermitLabels() {
    const KermitTransferRecord& k = KermitTransfer;
    Screen::moveTo(3, 57);
    Console::print(" (KERMIT) ");
    Console::print(k.binQuoting ? "(ebq) " : "      ");
    Console::print(k.repeating ? "(rpt)" : "     ");
    // The link in force: packet length, window (or streaming), block check.
    char link[24];
    if (k.streaming) {
        std::snprintf(link, sizeof link, "(%u str c%u)", k.packetLength, k.agreedCheck);
    } else {
        std::snprintf(link, sizeof link, "(%u w%u c%u)", k.packetLength, k.windowSize, k.agreedCheck);
    }
    Screen::moveTo(2, 60);
    Console::printf("%-18s", link);
}

void CloseKermitFile() {
    if (KermitFile.handle != 0) Dos::close(KermitFile.handle);
    KermitFile.handle = 0;
}
