// The KERMIT send command: the file list and the send state machine.
#include <cstdio>
#include <cstring>

#include "files/file_names.h"
#include "kermit/kermit_codec.h"
#include "kermit/kermit_commands.h"
#include "kermit/kermit_error.h"
#include "kermit/kermit_packet.h"
#include "machine/comm_port.h"
#include "machine/tick_clock.h"
#include "platform/dos.h"
#include "screen/screen.h"
#include "ui/prompts.h"
#include "ui/repaint_row.h"
#include "ui/transfer_window.h"

namespace {

// The search of the current word, kept from its first match to the next ones.
FindData SendFind;
// The found path did not fit in fileName: the file cannot be sent.
bool NameTooLong;

enum Verdict { kAcknowledged, kKeep, kAbort };

// Long packets begin this long and grow with each clean answer: a line not
// yet known may damage data, and a packet once sent cannot be made shorter
// (only sent again as it is), so a window of long packets on a noisy line
// would use up the tries before the length could follow the damage.
constexpr uint32_t kStartLength = 500;
// Characters sent while streaming before the line, the window and the
// keyboard are looked at again (each look at an empty line costs a wait).
constexpr int32_t kStreamBurst = 32768;

// The data phase of the current file: the window between the oldest packet
// not yet acknowledged and the next to be sent.
int WindowBase;
// A far end that is not what its send-init says (a boot loader, a device
// behind a converter) may take no data packet at all: while none has been
// acknowledged in the transfer, the first one that goes out this often
// without an answer brings the next step down: every control character
// prefixed, then classic packet lengths.  The file starts again from its
// first byte, which is sound since the receiver has taken none of it.
bool DataAcked;
int FallbackStep;
constexpr int kFirstPacketSendings = 3;
int64_t DataStartRemaining;  // remaining when the file's data began
int FirstSendings;           // failed sendings of the first data packet (stop and wait)
bool EndBuilt;     // the encoder has reached the end of the file
bool FirstOfFile;  // no data packet of the file has been built yet
int32_t LastNewAnswerAt;  // when an answer last acknowledged a packet for the first time
bool SlowStart;    // no data packet of the transfer has been built yet
int32_t SentSinceAnswer;  // characters sent since an answer last came
// A packet's characters beyond its data field.
constexpr int kFrame = 10;
// The quiet after a repeated sending of the oldest packet, beyond the time
// the line takes to carry what was sent, before it goes again.
constexpr int32_t kResendQuietMs = 300;

bool Pipelined() { return KermitTransfer.windowSize > 1 || KermitTransfer.streaming; }

int InFlight() { return SeqDistance(WindowBase, KermitTransfer.seq); }

// The packet length follows the line.  What happened to the sendings of
// this transfer is kept: their characters, and how many of them were lost
// or damaged (in sixteenths, so that the sums can be halved together now and
// then, letting the line's present state count most).  The length is then
// the one at which about one sending in five is hit: on a line that damages
// one byte in n, some n / 5 characters, short enough that a packet seldom
// needs more than a second sending, long enough that headers cost little.
// Until something is hit the length grows with the characters that got
// through, from a short start: a packet cannot be made shorter once sent
// (only sent again as it was), so a first window of long packets on a
// noisy line would use up the tries before the length could follow.
uint32_t FateChars;
uint32_t FateHits;  // sixteenths
constexpr uint32_t kFateHorizon = 65536;
constexpr uint32_t kHitShare = 5;

void FollowTheLine() {
    KermitTransferRecord& k = KermitTransfer;
    if (!k.longPackets || k.streaming) return;
    uint32_t length = FateChars / 4;
    if (length < kStartLength) length = kStartLength;
    if (FateHits > 0) length = FateChars * 16 / (kHitShare * FateHits);
    if (length > k.sendLimit) length = k.sendLimit;
    SetPacketLength(static_cast<int>(length));
}

void NoteSending(int built, bool hit) {
    FateChars += static_cast<uint32_t>(built);
    if (hit) FateHits += 16;
    if (FateChars > kFateHorizon) {
        FateChars /= 2;
        FateHits /= 2;
    }
    FollowTheLine();
}

// A sending of a packet built this long was lost or damaged.
void AfterResend(int built) { NoteSending(built, true); }

// A packet built this long got through.
void AfterCleanAnswer(int built) { NoteSending(built, false); }

// A packet's length in the terms of the packet length, from its data.
int BuiltLength(int dataLength) { return dataLength + 5 + KermitTransfer.agreedCheck; }

// The bytes of the file the receiver does not have yet: those not yet
// sent, and those of data packets not yet acknowledged.  The window shows
// this rather than what has been built, so that its share, rate and time
// left follow the receiver (a window of long packets in flight is many
// seconds of a slow line).  A stream has no acknowledgements: there what
// has gone to the line counts.
int64_t LeftAtReceiver() {
    const KermitTransferRecord& k = KermitTransfer;
    if (k.state != 'D' || k.streaming) return k.remaining;
    if (!Pipelined()) return k.remaining + k.consumed;
    int64_t left = k.remaining;
    for (int s = WindowBase; s != k.seq; s = NextSeq(s)) {
        const KermitSlot& slot = KermitSlots[SlotOf(s)];
        if (slot.used && slot.seq == s && !slot.acked) left += slot.bytes;
    }
    return left;
}

void UpdateWith(const char* status) {
    const KermitTransferRecord& k = KermitTransfer;
    TransferWindow::update(
        k.fileName, k.packetCount,
        static_cast<int16_t>(TransferWindow::triesLimit - TransferWindow::triesUsed),
        LeftAtReceiver(), status);
}

// Reads the receiver's answer and judges it by the rule shared by every
// state.  nakNextIsAck: a NAK for the number after seq acknowledges seq
// (stop and wait only).
Verdict AwaitReply(bool nakNextIsAck, int* length) {
    KermitTransferRecord& k = KermitTransfer;
    int seq = 0;
    *length = 0;
    uint8_t type = ReadPacket(length, &seq, k.inData);
    // After a window or a stream, late answers to data packets may still be
    // on their way: they are passed over, not taken as a reason to resend.
    for (int stale = 0; Pipelined() && type == 'Y' && seq != k.seq && stale < 64; ++stale) {
        type = ReadPacket(length, &seq, k.inData);
    }
    if (type == 'Y' && seq == k.seq) NoteExchange(*length);
    switch (type) {
        case 'Y': return seq == k.seq ? kAcknowledged : kKeep;
        // With a window the receiver asks by number for packets it has not
        // seen, the one after a damaged packet included (C-Kermit does, after
        // a damaged end of file): there a NAK of the next packet does not
        // tell that this one arrived, and this one goes again.
        case 'N':
            return nakNextIsAck && !Pipelined() && PreviousSeq(seq) == k.seq ? kAcknowledged : kKeep;
        case 0: return kKeep;
        case 'E':
            TakeRemoteMessage();
            return kAbort;
        default: return kAbort;
    }
}

int NextDataPacket();
uint8_t BeginData();

// The encoder reads the open file from its first byte.
void RewindEncoder() {
    KermitTransferRecord& k = KermitTransfer;
    KermitFile.position = 0;
    KermitFile.count = 0;
    k.lookahead = -1;
    k.current = -1;
    k.repeatCount = 0;
}

// The next step down; false when there is none left.
bool StepDown() {
    KermitTransferRecord& k = KermitTransfer;
    if (FallbackStep == 0 && k.bareControls) {
        k.bareControls = false;
        FallbackStep = 1;
        return true;
    }
    if (FallbackStep < 2 && k.longPackets && k.sendLimit > kKermitMaxData) {
        k.sendLimit = kKermitMaxData;
        FallbackStep = 2;
        return true;
    }
    return false;
}

// The first data packet has drawn only refusals or silence: the data of the
// file begin again in the plainer form.  Returns the next state, or 0 when
// nothing plainer is left (the tries go on as they were).
uint8_t FallBack() {
    KermitTransferRecord& k = KermitTransfer;
    if (DataAcked || !StepDown()) return 0;
    if (Dos::seek(KermitFile.handle, 0) != 0) return 0;
    RewindEncoder();
    k.remaining = DataStartRemaining;
    k.seq = static_cast<int16_t>(WindowBase);
    SetPacketLength(k.sendLimit);
    TransferWindow::kermitPacket = k.packetLength;
    ShowKermitLabels();
    TransferWindow::triesUsed = 0;
    return BeginData();
}

// Builds the next data packet; 0 when the file could not be read.
int NextDataPacket() {
    EncodeData();
    KermitTransfer.remaining -= KermitTransfer.consumed;
    return KermitFile.failed ? 0 : 1;
}

// The data phase begins: classic, the first packet is built now; with a
// window or a stream, packets are built as the window has room.
uint8_t BeginData() {
    KermitTransferRecord& k = KermitTransfer;
    WindowBase = k.seq;
    DataStartRemaining = k.remaining;
    FirstSendings = 0;
    EndBuilt = false;
    FirstOfFile = true;
    LastNewAnswerAt = TickClock::uptime.load();
    ClearKermitSlots();
    // The first data of the transfer go out short; the length then follows
    // the line, from file to file.
    if (SlowStart || !DataAcked) {
        SentSinceAnswer = 0;
        FateChars = 0;
        FateHits = 0;
        FollowTheLine();
    }
    SlowStart = false;
    if (Pipelined()) return 'D';
    return NextDataPacket() ? 'D' : 'A';
}

// Digits of a number into text (room for 21); returns the count.
int Digits(char* text, uint64_t value) {
    return std::snprintf(text, 21, "%llu", static_cast<unsigned long long>(value));
}

// One attribute: its tag, tochar(length), the value.
void AddAttribute(uint8_t tag, const char* value) {
    KermitTransferRecord& k = KermitTransfer;
    const int n = static_cast<int>(std::strlen(value));
    k.outData[k.outLength++] = tag;
    k.outData[k.outLength++] = ToChar(n);
    std::memcpy(k.outData + k.outLength, value, static_cast<size_t>(n));
    k.outLength = static_cast<uint16_t>(k.outLength + n);
}

// The attribute packet of the file: binary, its size in bytes and in
// kilobytes, and its date and time (DOS keeps seconds in steps of two).
void BuildAttributes() {
    KermitTransferRecord& k = KermitTransfer;
    k.outLength = 0;
    char text[24];
    AddAttribute('"', "B8");
    Digits(text, static_cast<uint64_t>(k.remaining));
    AddAttribute('1', text);
    Digits(text, (static_cast<uint64_t>(k.remaining) + 1023) / 1024);
    AddAttribute('!', text);
    if (k.dateKnown) {
        std::snprintf(text, sizeof text, "%04u%02u%02u %02u:%02u:%02u",
                      1980u + (k.fileDate >> 9), (k.fileDate >> 5) & 15u, k.fileDate & 31u,
                      k.fileTime >> 11, (k.fileTime >> 5) & 63u, (k.fileTime & 31u) * 2);
        AddAttribute('#', text);
    }
    k.outData[k.outLength] = 0;
}

bool Discarding;  // the receiver refused the file: its end of file says "D"

uint8_t SendAttribState() {
    KermitTransferRecord& k = KermitTransfer;
    ++TransferWindow::triesUsed;
    BuildAttributes();
    SendPacket('A', k.seq, k.outLength, k.outData);
    int length = 0;
    const Verdict verdict = AwaitReply(true, &length);
    if (verdict == kAbort) return 'A';
    if (verdict == kKeep) return 'T';
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    if (length > 0 && k.inData[0] == 'N') {
        // Refused: the file ends at once, and the batch goes on.
        Discarding = true;
        return 'Z';
    }
    return BeginData();
}

// Builds the next data packet into its slot and sends it; 0 when there is
// nothing more to build, -1 when the file could not be read.
int SendNextInWindow() {
    KermitTransferRecord& k = KermitTransfer;
    EncodeData();
    if (KermitFile.failed) return -1;
    if (k.outLength == 0 && !FirstOfFile) {
        EndBuilt = true;
        return 0;
    }
    FirstOfFile = false;
    k.remaining -= k.consumed;
    KermitSlot& slot = KermitSlots[SlotOf(k.seq)];
    slot = KermitSlot{true, false, 'D', k.seq, k.outLength, 1, TickClock::uptime.load(), k.consumed};
    std::memcpy(KermitSlotData[SlotOf(k.seq)], k.outData, k.outLength);
    SendPacket('D', k.seq, k.outLength, k.outData);
    SentSinceAnswer += k.outLength + kFrame;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    // An empty file is one empty data packet; nothing follows it.
    if (k.outLength == 0) EndBuilt = true;
    return 1;
}

void Resend(int seq) {
    KermitSlot& slot = KermitSlots[SlotOf(seq)];
    if (!slot.used || slot.seq != seq) return;
    ++slot.sends;
    SendPacket(slot.type, seq, slot.length, KermitSlotData[SlotOf(seq)]);
    SentSinceAnswer += slot.length + kFrame;
    AfterResend(BuiltLength(slot.length));
}

// Moves the window past the packets acknowledged at its start.
void Slide() {
    KermitTransferRecord& k = KermitTransfer;
    while (WindowBase != k.seq) {
        KermitSlot& slot = KermitSlots[SlotOf(WindowBase)];
        if (!slot.acked) break;
        slot.used = false;
        ++k.packetCount;
        WindowBase = NextSeq(WindowBase);
        TransferWindow::triesUsed = 0;
    }
}

// An answer tells how long the line took to carry the packet: from its
// first sending, or from the answer before if that came later (the packets
// of a window cross one after the other).  Counted from the first sending
// even when it went out again, the time is never too short.
void AcknowledgeSlot(int seq) {
    KermitSlot& slot = KermitSlots[SlotOf(seq)];
    if (!slot.used || slot.seq != seq || slot.acked) return;
    slot.acked = true;
    DataAcked = true;
    AfterCleanAnswer(BuiltLength(slot.length));
    const int32_t now = TickClock::uptime.load();
    const int32_t from =
        static_cast<int32_t>(now - slot.sentAt) < static_cast<int32_t>(now - LastNewAnswerAt)
            ? slot.sentAt
            : LastNewAnswerAt;
    NoteLineTime(slot.length + 10, now - from);
    LastNewAnswerAt = now;
}

// Streaming: data packets go out without waiting; only a refusal or an
// error packet from the receiver stops them.
uint8_t StreamDataState() {
    KermitTransferRecord& k = KermitTransfer;
    ++TransferWindow::triesUsed;
    for (int32_t burst = 0; burst < kStreamBurst && !EndBuilt;) {
        const int sent = SendNextInWindow();
        if (sent < 0) return 'A';
        if (sent > 0) {
            ++k.packetCount;
            burst += k.outLength + 10;
            TransferWindow::triesUsed = 0;
        }
    }
    int length = 0;
    int seq = 0;
    for (;;) {
        const uint8_t type = PollPacket(&length, &seq, k.inData);
        if (type == 0 || type == 'Y') {
            if (CommPort::available() == 0) break;
            continue;
        }
        if (type == 'E') TakeRemoteMessage();
        return 'A';
    }
    WindowBase = k.seq;
    return EndBuilt ? 'Z' : 'D';
}

// Sliding windows: the window is filled, then one answer is taken; a
// negative acknowledgement or a time-out sends again only the packet named
// (the oldest one outstanding after a time-out).
// With a window the tries count the sendings of the packet sent most often,
// not every answer: a burst of damage spreads over many packets.
void CountWindowTries() {
    uint16_t most = 0;
    for (int s = WindowBase; s != KermitTransfer.seq; s = NextSeq(s)) {
        const KermitSlot& slot = KermitSlots[SlotOf(s)];
        if (slot.used && slot.seq == s && !slot.acked && slot.sends - 1 > most) {
            most = static_cast<uint16_t>(slot.sends - 1);
        }
    }
    // The cancel key's mark is kept.
    if (TransferWindow::triesUsed <= TransferWindow::triesLimit) TransferWindow::triesUsed = most;
}

uint8_t WindowDataState() {
    KermitTransferRecord& k = KermitTransfer;
    while (!EndBuilt && InFlight() < k.windowSize) {
        if (SendNextInWindow() < 0) return 'A';
    }
    if (EndBuilt && InFlight() == 0) return 'Z';
    int length = 0;
    int seq = 0;
    // Nothing more may go out, and the oldest packet has been sent again:
    // a receiver answers it as soon as the line has carried what is in
    // flight.  When the line then stays quiet, that sending was lost too,
    // and it goes once more without the full wait for an answer.
    const bool blocked = EndBuilt || InFlight() >= k.windowSize;
    uint8_t type = 0;
    if (blocked && KermitSlots[SlotOf(WindowBase)].sends > 1 && k.lineRate > 0) {
        const int64_t drain = 2 * static_cast<int64_t>(SentSinceAnswer) * 1000 / k.lineRate;
        int64_t quiet = kResendQuietMs + drain;
        // Never longer than the usual wait for an answer.
        if (quiet > MarkLimitMs()) quiet = MarkLimitMs();
        type = ReadPacketQuiet(static_cast<int32_t>(quiet), &length, &seq, k.inData);
    } else {
        type = ReadPacket(&length, &seq, k.inData);
    }
    if (type != 0 || LastReadDamaged()) SentSinceAnswer = 0;
    const bool inWindow = SeqDistance(WindowBase, seq) < InFlight();
    switch (type) {
        case 'Y':
            if (!inWindow) break;
            AcknowledgeSlot(seq);
            // A later packet answered while the oldest waits: its answer or
            // the packet itself was lost, so it goes out again at once.
            if (seq != WindowBase && InFlight() >= k.windowSize &&
                KermitSlots[SlotOf(WindowBase)].sends == 1) {
                Resend(WindowBase);
            }
            Slide();
            break;
        case 'N':
            if (inWindow) {
                Resend(seq);
            } else if (seq == k.seq && InFlight() > 0) {
                // The receiver asks for the packet after the last one sent.
                // That does not tell that it has the ones before (C-Kermit
                // asks so while it still waits for one): the oldest goes
                // out again.
                Resend(WindowBase);
            }
            break;
        case 0: Resend(WindowBase); break;
        case 'E': TakeRemoteMessage(); return 'A';
        default: return 'A';
    }
    if (!DataAcked && KermitSlots[SlotOf(WindowBase)].sends >= kFirstPacketSendings) {
        const uint8_t next = FallBack();
        if (next != 0) return next;
    }
    CountWindowTries();
    if (EndBuilt && InFlight() == 0) return 'Z';
    return 'D';
}

uint8_t SendInitState() {
    KermitTransferRecord& k = KermitTransfer;
    ++TransferWindow::triesUsed;
    SendPacket('S', k.seq, BuildInitParams(k.outData), k.outData);
    int length = 0;
    const Verdict verdict = AwaitReply(false, &length);
    if (verdict == kAbort) return 'A';
    if (verdict == kKeep) return 'S';
    AdoptInitParams(k.inData, length);
    if (k.eol == 0) k.eol = 13;
    if (k.ctlQuote == 0) k.ctlQuote = '#';
    BeginAgreedCheck();
    SlowStart = true;
    TransferWindow::kermitPacket = k.packetLength;
    TransferWindow::kermitPipelined = Pipelined();
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    return 'F';
}

// Opens fileName for the encoder; 0 when it cannot be opened.
int OpenSendFile() {
    KermitTransferRecord& k = KermitTransfer;
    if (k.fileName[0] == '\0' || NameTooLong) return 0;
    const int handle = Dos::open(k.fileName, Dos::kRead);
    if (handle < 0) return 0;
    // The size the directory gives stops at 4 GiB - 1; the file's own
    // length is exact, whatever it is.
    const long end = Dos::seekEnd(handle);
    if (end >= 0 && Dos::seek(handle, 0) == 0) k.remaining = end;
    KermitFile.handle = static_cast<uint16_t>(handle);
    KermitFile.failed = false;
    RewindEncoder();
    k.outLength = 0;
    return 1;
}

uint8_t SendFileState() {
    KermitTransferRecord& k = KermitTransfer;
    k.packetCount = 0;
    ++TransferWindow::triesUsed;
    if (KermitFile.handle == 0 && !OpenSendFile()) return 'A';
    char name[kKermitNameLength + 1];
    const int namePart = SplitDirectory(name, k.fileName);
    TakeName(name, k.fileName + namePart);
    for (char* p = name; *p != '\0'; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
    // The name is prefixed like data, so that a control byte or a prefix
    // character in it reaches the receiver as itself.
    SendPacket('F', k.seq, EncodeText(name, kKermitMaxLong), k.outData);
    int length = 0;
    const Verdict verdict = AwaitReply(true, &length);
    if (verdict == kAbort) return 'A';
    if (verdict == kKeep) return 'F';
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    if (k.attributes) return 'T';
    return BeginData();
}

uint8_t SendDataState() {
    KermitTransferRecord& k = KermitTransfer;
    if (k.streaming) return StreamDataState();
    if (k.windowSize > 1) return WindowDataState();
    ++TransferWindow::triesUsed;
    SendPacket('D', k.seq, k.outLength, k.outData);
    int length = 0;
    const Verdict verdict = AwaitReply(true, &length);
    if (verdict == kAbort) return 'A';
    if (verdict == kKeep) {
        AfterResend(BuiltLength(k.outLength));
        if (!DataAcked && ++FirstSendings + 1 >= kFirstPacketSendings) {
            const uint8_t next = FallBack();
            if (next != 0) return next;
        }
        return 'D';
    }
    DataAcked = true;
    AfterCleanAnswer(BuiltLength(k.outLength));
    TransferWindow::triesUsed = 0;
    ++k.packetCount;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    if (!NextDataPacket()) return 'A';
    return k.outLength == 0 ? 'Z' : 'D';
}

uint8_t SendEofState() {
    KermitTransferRecord& k = KermitTransfer;
    ++TransferWindow::triesUsed;
    // A refused file ends with the discard flag.
    static const uint8_t kDiscard[] = {'D', 0};
    if (Discarding) {
        SendPacket('Z', k.seq, 1, kDiscard);
    } else {
        SendPacket('Z', k.seq, 0, k.outData);
    }
    int length = 0;
    const Verdict verdict = AwaitReply(true, &length);
    if (verdict == kAbort) return 'A';
    if (verdict == kKeep) return 'Z';
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    CloseKermitFile();
    Discarding = false;
    NextFile();
    return k.fileName[0] == '\0' ? 'B' : 'F';
}

uint8_t SendBreakState() {
    KermitTransferRecord& k = KermitTransfer;
    ++TransferWindow::triesUsed;
    SendPacket('B', k.seq, 0, k.outData);
    int length = 0;
    const Verdict verdict = AwaitReply(true, &length);
    if (verdict == kAbort) return 'A';
    if (verdict == kKeep) return 'B';
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    return 'C';
}

bool AtWordEnd(char ch) { return ch == '\0' || IsWordSeparator(static_cast<unsigned char>(ch)); }

void SkipWord() {
    int& c = KermitTransfer.listCursor;
    while (!AtWordEnd(AnswerLine[c])) ++c;
    while (AnswerLine[c] != '\0' && IsWordSeparator(static_cast<unsigned char>(AnswerLine[c]))) ++c;
}

// fileName = the directory of the word followed by the found name.
void TakeFoundName() {
    KermitTransferRecord& k = KermitTransfer;
    char prefix[sizeof k.fileSpec];
    SplitDirectory(prefix, k.fileSpec);
    const int written =
        std::snprintf(k.fileName, sizeof k.fileName, "%s%s", prefix, SendFind.name);
    NameTooLong = written > kKermitNameLength;
}

}  // namespace

void NextFile() {
    KermitTransferRecord& k = KermitTransfer;
    for (;;) {
        while (AnswerLine[k.listCursor] != '\0' &&
               IsWordSeparator(static_cast<unsigned char>(AnswerLine[k.listCursor]))) {
            ++k.listCursor;
        }
        if (AnswerLine[k.listCursor] == '\0') return;
        TakeName(k.fileSpec, AnswerLine + k.listCursor);
        k.remaining = 0;
        k.fileName[0] = '\0';
        NameTooLong = false;
        if (k.matchCount == 0) SendFind.searchAttributes = 0;
        if (FindFile(k.fileSpec, k.matchCount, &SendFind)) {
            ++k.matchCount;
            TakeFoundName();
            k.remaining = static_cast<int64_t>(SendFind.size);
            k.fileTime = SendFind.time;
            k.fileDate = SendFind.date;
            k.dateKnown = SendFind.date != 0;
            return;
        }
        if (k.matchCount == 0) {
            TransferWindow::update(k.fileSpec, 0, 0, 0, "");
            if (!AskYesNo("\aFile not Found, try next one?")) return;
        }
        k.matchCount = 0;
        SkipWord();
    }
}

void RunSendMachine() {
    KermitTransferRecord& k = KermitTransfer;
    k.state = 'S';
    TransferWindow::triesUsed = 0;
    k.seq = 0;
    Discarding = false;
    DataAcked = false;
    FallbackStep = 0;
    for (;;) {
        TransferWindow::poll();
        if (TransferWindow::triesUsed >= TransferWindow::triesLimit) k.state = kKermitGiveUp;
        switch (k.state) {
            case 'S':
                UpdateWith("Send Initialization");
                k.state = SendInitState();
                ShowKermitLabels();
                break;
            case 'F':
                UpdateWith("Sending Filename");
                k.state = SendFileState();
                break;
            case 'T':
                UpdateWith("Sending Attributes");
                k.state = SendAttribState();
                break;
            case 'D':
                UpdateWith("Sending Data Block");
                k.state = SendDataState();
                break;
            case 'Z':
                UpdateWith("\aEnd of File");
                k.state = SendEofState();
                break;
            case 'B':
                TransferWindow::frozen = false;
                UpdateWith("\aLast File Sent OK");
                k.state = SendBreakState();
                break;
            case 'C':
                TransferWindow::frozen = false;
                UpdateWith("All Files Sent OK");
                Beep(2);
                return;
            case 'A':
                Beep(2);
                [[fallthrough]];
            default:
                EndWithPeer();
                TransferWindow::frozen = false;
                UpdateWith(k.message);
                Beep(1);
                CloseKermitFile();
                return;
        }
    }
}

void SendFiles() {
    KermitTransferRecord& k = KermitTransfer;
    TransferWindow::kermitPacket = 0;
    MessageLine::shown = false;
    if (RepaintRow < 4) RepaintRow = 4;
    TransferWindow::open();
    ShowKermitLabels();
    Screen::moveTo(1, 3);
    if (AskLine("File(s) to send: ", AnswerLine) == 0) return;
    k.listCursor = 0;
    ResetKermitTransfer();
    MessageLine::shown = true;
    RepaintRow = 0;
    k.matchCount = 0;
    TransferWindow::limitLooks(true);
    NextFile();
    RunSendMachine();
    TransferWindow::endLimitLooks();
    TransferWindow::kermitPacket = 0;
}
