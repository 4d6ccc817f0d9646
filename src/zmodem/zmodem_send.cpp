// The ZMODEM send engine: Start (ZRQINIT until ZRINIT), Offer (ZFILE),
// Data (streamed subpackets, the back channel looked at between them),
// Eof, Finish (ZFIN, "OO") and Cancel.
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "machine/comm_port.h"
#include "platform/dos.h"
#include "xfer/batch_names.h"
#include "machine/tick_clock.h"
#include "xfer/transfer_window.h"
#include "zmodem/zmodem.h"
#include "zmodem/zmodem_frame.h"

namespace {

namespace W = TransferWindow;
using namespace Zmodem;

constexpr uint16_t kHeaderTimeout = 1000;  // hundredths
constexpr uint16_t kBackTimeout = 100;
constexpr uint16_t kTries = 10;
constexpr uint16_t kFinishTries = 3;
constexpr uint16_t kFinishHeaders = 20;
constexpr uint16_t kFinishTimeout = 300;
constexpr uint32_t kShowEvery = 16384;
// A ZCRCQ now and then while streaming: its ZACK tells how far the
// receiver is, at no cost in time.  The stream never runs more than a
// window ahead of the last ZACK, so that after a restart the receiver has
// only that much of the old stream to pass over (a line with a deep buffer
// would otherwise hold megabytes of it, and a receiver that counts it as
// garbage would ask again and again).
constexpr uint32_t kAskEvery = 8192;
constexpr uint32_t kWindow = 65536;

enum State : char {
    kStart = 'S',
    kNextFile = 'N',
    kOffer = 'O',
    kStreaming = 'D',
    kEnded = 'E',
    kFinish = 'F',
    kCancel = 'C',
    kDone = 'X',
};

ZmodemTransferRecord& z = ZmodemTransfer;
Header header;
uint8_t Data[kSubpacketSize];
char Information[kZmodemNameSize + 64];
uint32_t receiverBuffer = 0;  // 0: the receiver takes a stream
bool receiverOverlaps = true;
bool useCrc32 = false;
uint32_t acknowledged = 0;
uint32_t restartedAt = 0xFFFFFFFFu;  // the position of the last restart
bool ackedSinceRestart = false;
// A ZRPOS for the place of the restart that was taken for a late copy: if
// no ZACK beyond it comes before the window fills or the file ends, it was
// real, and the stream goes back there at once.
constexpr int64_t kNoAsk = -1;
int64_t passedAsk = kNoAsk;
// Milliseconds since the restart and since the data began, and the rate the
// ZACKs show (bytes a second; 0 before the first).
Ticker sinceRestart{0};
Ticker sinceAck{0};
int32_t ackRate = 0;
// Subpackets shrink after a restart (a short one is less likely to be hit
// on a noisy line) and grow again with each ZACK that confirms progress.
constexpr int kShortestSubpacket = 256;
int subpacketLength = kSubpacketSize;
int64_t confirmed = 0;
constexpr int32_t kSlowestGrace = 10000;
constexpr int32_t kUnknownGrace = 2000;  // before any rate is known
constexpr int32_t kGraceMargin = 500;
uint32_t shownAt = 0;

int16_t TriesLeft() { return static_cast<int16_t>(W::triesLimit - W::triesUsed); }
bool GaveUp() { return W::triesUsed > W::triesLimit; }

int32_t BytesLeft() {
    if (z.file < 0 || z.size < 0) return 0;
    const int64_t left = static_cast<int64_t>(z.size) - z.offset;
    return left > 0 ? static_cast<int32_t>(left) : 0;
}

void Show(const char* status) {
    W::update(z.file >= 0 ? z.fileName : "", z.offset / 1024, TriesLeft(),
              BytesLeft(), status);
}

bool Cancelled(int got) {
    if (got != kCancelled &&
        !(got >= 0 && (header.type == kCan || header.type == kAbort || header.type == kFErr)))
        return false;
    Show("Transfer cancelled by the receiver");
    z.result = -1;
    z.state = kDone;
    return true;
}

// One try more after a silence or a damaged answer; false once the user
// gives up.
bool Retry(const char* status) {
    if (CommPort::lineGone()) {
        Show("Line gone");
        z.result = -1;
        z.state = kDone;
        return false;
    }
    ++W::triesUsed;
    Show(status);
    W::poll();
    if (GaveUp()) {
        z.state = kCancel;
        return false;
    }
    return true;
}

void Invite() {
    Out::text("rz\r");
    Out::hexHeader(FlagsHeader(kRqInit, 0));
    Out::flush();
}

void Start() {
    W::triesUsed = 0;
    W::triesLimit = kTries;
    Invite();
    for (;;) {
        Show("Waiting for the receiver");
        const int got = In::header(header, kHeaderTimeout);
        if (Cancelled(got)) return;
        if (got >= 0 && header.type == kRInit) break;
        if (got >= 0 && header.type == kChallenge) {
            Out::hexHeader(Header{kAck, {header.p[0], header.p[1], header.p[2], header.p[3]}});
            Out::flush();
            continue;
        }
        if (got == kTimeout || got == kGarbage || (got >= 0 && header.type == kNak)) {
            if (!Retry("Waiting for the receiver")) return;
            Invite();
        }
    }
    const uint8_t flags = FlagZF0(header);
    receiverBuffer = static_cast<uint32_t>(header.p[0]) | static_cast<uint32_t>(header.p[1]) << 8;
    receiverOverlaps = (flags & kCanOverlapIo) != 0;
    useCrc32 = (flags & kCanCrc32) != 0 && Settings.useCrc != 0;
    Out::escapeAll((flags & kEscapeControls) != 0);
    W::showProtocol(useCrc32);
    z.state = kNextFile;
}

void NextFile() {
    if (z.file >= 0) Dos::close(z.file);
    z.file = -1;
    if (!ZmodemNextFile()) {
        z.state = kFinish;
        return;
    }
    z.file = Dos::open(z.fileName, Dos::kRead);
    if (z.file < 0) {
        ++z.failed;
        Show("Can't open disk file");
        return;
    }
    const long size = Dos::seekEnd(z.file);
    Dos::seek(z.file, 0);
    z.size = size < 0 ? 0 : static_cast<int32_t>(size);
    z.modified = Dos::getFileSeconds(z.file);
    z.offset = 0;
    W::triesUsed = 0;
    W::update(z.fileName, 0, static_cast<int16_t>(W::triesLimit), z.size, "");
    z.state = kOffer;
}

// ZFILE with the name in lower case (names here have no case) and the
// size, time and mode.
void SendOffer() {
    char name[kZmodemNameSize];
    snprintf(name, sizeof name, "%s", NamePart(z.fileName));
    for (char* p = name; *p != '\0'; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
    }
    const int length = snprintf(Information, sizeof Information, "%s%c%ld %llo 100644 0 0 0", name,
                                0, static_cast<long>(z.size),
                                static_cast<unsigned long long>(z.modified < 0 ? 0 : z.modified));
    Out::binHeader(FlagsHeader(kFile, kBinary), useCrc32);
    Out::subpacket(reinterpret_cast<const uint8_t*>(Information), length + 1, kCrcW, useCrc32);
    Out::flush();
}

// The CRC-32 of the whole file, for a receiver that asks (ZCRC).
uint32_t FileCrc() {
    uint32_t crc = 0xFFFFFFFFu;
    Dos::seek(z.file, 0);
    for (int n; (n = Dos::read(z.file, Data, sizeof Data)) > 0;) {
        for (int i = 0; i < n; ++i) crc = Crc32(crc, Data[i]);
    }
    return ~crc;
}

bool SeekTo(uint32_t position) {
    if (Dos::seek(z.file, static_cast<long>(position)) < 0) return false;
    z.offset = position;
    acknowledged = position;
    restartedAt = position;
    ackedSinceRestart = false;
    passedAsk = kNoAsk;
    sinceRestart.store(0);
    return true;
}

// How long the old stream may take to pass the receiver: a window at the
// rate the ZACKs show.
int32_t Grace() {
    if (ackRate <= 0) return kUnknownGrace;
    const int64_t ms = static_cast<int64_t>(kWindow) * 1000 / ackRate + kGraceMargin;
    return ms > kSlowestGrace ? kSlowestGrace : static_cast<int32_t>(ms);
}

// The wait for a ZACK at the end of the window: twice the grace, from one
// to ten seconds.  (A ZRPOS taken for a late copy may have been real.)
uint16_t WindowWait() {
    const int32_t hundredths = 2 * Grace() / 10;
    if (hundredths < 100) return 100;
    return hundredths > kHeaderTimeout ? kHeaderTimeout : static_cast<uint16_t>(hundredths);
}

// A receiver that hunts for the restart through the old stream may ask for
// the same place many times: a ZRPOS for the place of the restart, before
// any ZACK after it and while the old stream can still be passing, or for a
// place the receiver has since confirmed, is one of those.
bool AlreadyRestarted(uint32_t position) {
    if (position == restartedAt && !ackedSinceRestart && sinceRestart.load() < Grace()) return true;
    return ackedSinceRestart && position < acknowledged;
}

// Takes one answer from the back channel.  False when the stream must stop.
bool TakeBack(int got) {
    if (Cancelled(got)) return false;
    if (got < 0) return true;
    if (header.type == kAck) {
        const uint32_t at = PositionOf(header);
        if (at <= z.offset && at > acknowledged) {
            // The rate: what the ZACKs confirmed since the first one.
            confirmed += at - acknowledged;
            const int32_t ms = sinceAck.load();
            const int64_t rate = confirmed * 1000 / (ms > 0 ? ms : 1);
            ackRate = static_cast<int32_t>(rate > 0x7FFFFFFF ? 0x7FFFFFFF : rate);
            acknowledged = at;
            ackedSinceRestart = true;
            if (passedAsk != kNoAsk && at > passedAsk) passedAsk = kNoAsk;
            // Progress past the place asked for again: the tries start over.
            if (at > restartedAt) W::triesUsed = 0;
            if (subpacketLength < kSubpacketSize) subpacketLength *= 2;
        }
    } else if (header.type == kRPos) {
        const uint32_t at = PositionOf(header);
        if (AlreadyRestarted(at)) {
            if (at == restartedAt && !ackedSinceRestart) passedAsk = at;
            return true;
        }
        if (subpacketLength > kShortestSubpacket) subpacketLength /= 2;
        ++W::triesUsed;
        Show("Receiver asks again");
        W::poll();
        if (GaveUp()) {
            z.state = kCancel;
            return false;
        }
        if (!SeekTo(at)) z.state = kCancel;
        return false;
    } else if (header.type == kSkip) {
        ++z.failed;
        Show("File skipped by the receiver");
        z.state = kNextFile;
        return false;
    }
    return true;
}

void Offer() {
    SendOffer();
    for (;;) {
        Show("Offering the file");
        const int got = In::header(header, kHeaderTimeout);
        if (Cancelled(got)) return;
        // A ZRINIT here is a late copy of the one that started the session
        // (a receiver sends one at its start and one for our ZRQINIT); a
        // receiver that lost the offer is found out by the silence.
        if (got < 0 || header.type == kNak) {
            if (got < 0 && got != kTimeout) continue;  // damage: wait for the next try
            if (!Retry("Offering the file")) return;
            SendOffer();
            continue;
        }
        switch (header.type) {
            case kRPos:
                if (!SeekTo(PositionOf(header))) {
                    Show("Can't read disk file");
                    z.state = kCancel;
                    return;
                }
                shownAt = z.offset;
                z.state = kStreaming;
                return;
            case kSkip:
                ++z.failed;
                Show("File skipped by the receiver");
                z.state = kNextFile;
                return;
            case kCrc:
                Out::hexHeader(PositionHeader(kCrc, FileCrc()));
                Out::flush();
                break;
            default: break;
        }
    }
}

// Answers on the back channel while streaming.  False when the stream must
// stop: a restart (z.state stays kStreaming), a skip or a cancel.
bool LookBack() {
    for (int c; (c = In::peek()) >= 0;) {
        if (c != kPad && c != kDle) {
            In::byte(0);
            continue;
        }
        if (!TakeBack(In::header(header, kBackTimeout))) return false;
    }
    return true;
}

// A full window: the stream waits for a ZACK.  Silence ends in a restart
// from the last byte the receiver confirmed.
bool AwaitWindow() {
    Out::flush();
    while (z.offset - acknowledged >= kWindow) {
        const int got = In::header(header, WindowWait());
        if (got == kTimeout) {
            if (!Retry("Waiting for the receiver")) return false;
            const int64_t back = passedAsk != kNoAsk ? passedAsk : acknowledged;
            if (!SeekTo(static_cast<uint32_t>(back))) z.state = kCancel;
            return false;
        }
        if (!TakeBack(got)) return false;
    }
    return true;
}

// At the end of the file or of the window: a passed-over ZRPOS that no ZACK
// has answered since is taken now.  True when the stream went back.
bool TakePassedAsk() {
    if (passedAsk == kNoAsk) return false;
    if (!SeekTo(static_cast<uint32_t>(passedAsk))) z.state = kCancel;
    return true;
}

// Waits for the ZACK a ZCRCW asks for; false when the stream must stop.
bool AwaitAck() {
    for (;;) {
        const int got = In::header(header, kHeaderTimeout);
        if (Cancelled(got)) return false;
        if (got >= 0 && header.type == kAck) {
            acknowledged = PositionOf(header);
            return true;
        }
        if (got >= 0 && header.type == kRPos) {
            if (!SeekTo(PositionOf(header))) z.state = kCancel;
            return false;
        }
        if (got >= 0 && header.type == kSkip) {
            z.state = kNextFile;
            return false;
        }
        if (got == kTimeout) {
            if (!Retry("Waiting for the receiver")) return false;
            SeekTo(acknowledged);
            return false;
        }
    }
}

// Which end the next subpacket takes: the last of the file, the last the
// receiver's buffer takes before an answer, a question now and then, or on.
uint8_t EndFor(int count, uint32_t sinceAsk) {
    if (count < subpacketLength) return kCrcE;
    if (!receiverOverlaps ||
        (receiverBuffer != 0 && z.offset + subpacketLength - acknowledged >= receiverBuffer))
        return kCrcW;
    return sinceAsk >= kAskEvery ? kCrcQ : kCrcG;
}

void SendData() {
    Out::binHeader(PositionHeader(kData, z.offset), useCrc32);
    // The first subpacket asks at once: its ZACK shows the receiver is on
    // the new stream.
    uint32_t sinceAsk = kAskEvery;
    for (;;) {
        const int count = Dos::read(z.file, Data, static_cast<unsigned>(subpacketLength));
        if (count < 0) {
            Show("Can't read disk file");
            z.state = kCancel;
            return;
        }
        const uint8_t end = EndFor(count, sinceAsk);
        Out::subpacket(Data, count, end, useCrc32);
        z.offset += static_cast<uint32_t>(count);
        sinceAsk = end == kCrcQ ? 0 : sinceAsk + static_cast<uint32_t>(count);
        if (end == kCrcE) {
            if (!LookBack()) return;
            if (TakePassedAsk()) return;
            Out::binHeader(PositionHeader(kEof, z.offset), useCrc32);
            Out::flush();
            z.state = kEnded;
            return;
        }
        if (end == kCrcW) {
            Out::flush();
            if (!AwaitAck()) return;
            Out::binHeader(PositionHeader(kData, z.offset), useCrc32);
        }
        if (!LookBack()) return;
        if (z.offset - acknowledged >= kWindow) {
            // The ZACKs of the window may be on their way: look once more.
            if (!AwaitWindow()) return;
        }
        if (z.offset - shownAt >= kShowEvery) {
            shownAt = z.offset;
            Show("Sending");
            W::poll();
            if (GaveUp()) {
                z.state = kCancel;
                return;
            }
        }
    }
}

void AwaitEofAnswer() {
    for (;;) {
        Show("End of file sent");
        const int got = In::header(header, kHeaderTimeout);
        if (Cancelled(got)) return;
        if (got == kTimeout) {
            if (!Retry("End of file sent")) return;
            Out::binHeader(PositionHeader(kEof, z.offset), useCrc32);
            Out::flush();
            continue;
        }
        if (got < 0) continue;
        switch (header.type) {
            case kRInit:
                ++z.files;
                Show("Transfer complete");
                z.state = kNextFile;
                return;
            case kRPos:
                if (!SeekTo(PositionOf(header))) {
                    z.state = kCancel;
                    return;
                }
                z.state = kStreaming;
                return;
            case kSkip:
                ++z.failed;
                z.state = kNextFile;
                return;
            default: break;
        }
    }
}

// ZFIN until the receiver's ZFIN; the copies of ZRINIT or ZACK still on
// their way are passed over, so that the receiver's ZFIN is taken here and
// not left for the terminal.
void Finish() {
    Out::hexHeader(FlagsHeader(kFin, 0));
    Out::flush();
    for (uint16_t silences = 0, headers = 0; silences < kFinishTries && headers < kFinishHeaders;) {
        const int got = In::header(header, kFinishTimeout);
        if (got == kCancelled) break;
        if (got >= 0 && header.type == kFin) {
            Out::text("OO");
            Out::flush();
            break;
        }
        if (got == kTimeout) {
            ++silences;
            Out::hexHeader(FlagsHeader(kFin, 0));
            Out::flush();
        } else {
            ++headers;
        }
    }
    z.result = z.failed == 0 && z.files > 0 ? 0 : -1;
    if (z.result == 0) {
        W::update("", z.files, 0, 0, "All files transmitted");
    } else if (z.files + z.failed == 0) {
        W::update("", 0, 0, 0, "No matching disk files");
    } else {
        W::update("", z.files, 0, 0, "File transmission error");
    }
    z.state = kDone;
}

void Cancel() {
    Out::cancel();
    Show("Transfer cancelled");
    z.result = -1;
    z.state = kDone;
}

}  // namespace

int16_t ZmodemSend(const char* words) {
    snprintf(z.words, sizeof z.words, "%s", words);
    z.word = z.words;
    z.match = 0;
    z.file = -1;
    z.fileName[0] = '\0';
    z.offset = 0;
    z.size = -1;
    z.files = 0;
    z.failed = 0;
    z.result = -1;
    acknowledged = 0;
    restartedAt = 0xFFFFFFFFu;
    ackedSinceRestart = false;
    passedAsk = kNoAsk;
    ackRate = 0;
    confirmed = 0;
    subpacketLength = kSubpacketSize;
    sinceAck.store(0);
    const int restartSlot = TickClock::addTicker(&sinceRestart);
    const int ackSlot = TickClock::addTicker(&sinceAck);
    In::reset();
    W::triesLimit = kTries;
    W::triesUsed = 0;
    W::showProtocol(Settings.useCrc != 0);
    z.state = kStart;
    while (z.state != kDone) {
        switch (z.state) {
            case kStart: Start(); break;
            case kNextFile: NextFile(); break;
            case kOffer: Offer(); break;
            case kStreaming: SendData(); break;
            case kEnded: AwaitEofAnswer(); break;
            case kFinish: Finish(); break;
            case kCancel: Cancel(); break;
            default: z.state = kDone; break;
        }
    }
    if (z.file >= 0) Dos::close(z.file);
    z.file = -1;
    Out::escapeAll(false);
    if (restartSlot >= 0) TickClock::removeTicker(restartSlot);
    if (ackSlot >= 0) TickClock::removeTicker(ackSlot);
    return z.result;
}
