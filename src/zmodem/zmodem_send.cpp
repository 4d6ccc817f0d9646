// The ZMODEM send engine: Start (ZRQINIT until ZRINIT), Offer (ZFILE),
// Data (streamed subpackets, the back channel looked at between them),
// Eof, Finish (ZFIN, "OO") and Cancel.
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/tick_clock.h"
#include "platform/dos.h"
#include "ui/transfer_window.h"
#include "xfer/batch_names.h"
#include "zmodem/zmodem.h"
#include "zmodem/zmodem_frame.h"
#include "zmodem/zmodem_window.h"

namespace {

namespace W = TransferWindow;
using namespace Zmodem;
using namespace ZmodemWindow;

constexpr uint16_t kBackTimeout = 100;
constexpr uint16_t kFinishTries = 3;
constexpr uint16_t kFinishHeaders = 20;
constexpr uint16_t kFinishTimeout = 300;
// A ZCRCQ now and then while streaming (four times a window): its ZACK
// tells how far the receiver is, at no cost in time.  The stream never runs
// more than a window ahead of the last ZACK, so that after a restart the
// receiver has only that much of the old stream to pass over (a line with
// a deep buffer would otherwise hold megabytes of it, and a receiver that
// counts it as garbage asks again and again).  The window halves at each
// restart, since on a noisy line most of it is thrown away, and grows by a
// quarter with each ZACK that shows progress.  Until the line has damaged
// anything the window may grow to kCleanWindow, so that a fast line with a
// round trip of a millisecond or two is not held to a window per trip; the
// first restart brings it down to kLargestWindow for the rest of the session.
constexpr uint32_t kLargestWindow = 32768;
constexpr uint32_t kCleanWindow = 262144;
constexpr uint32_t kSmallestWindow = 1024;
constexpr int64_t kWindowMs = 8000;
constexpr uint32_t kSmallestTimedWindow = 4096;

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
uint32_t restartedAt = 0;  // the position of the last restart
uint32_t sentTo = 0;       // the furthest place of the file sent
uint32_t window = kLargestWindow;
uint32_t windowCeiling = kCleanWindow;
bool eofSent = false;  // a ZEOF for the file in hand went out
// A restart (a ZRPOS, or no answer where one was due) sends one subpacket
// that waits (ZCRCW), and streams only once the ZACK for it shows that the
// receiver found the frame.  (The subpacket carries data: rz, when a byte
// of a header is lost and the header takes in the end of an empty
// subpacket right behind it, gives up the file.)  Another ZRPOS for the same
// place before that ZACK is a copy, or the frame came damaged: it gets the
// frame again.  A frame sent again after the receiver took one draws one
// ZRPOS for the receiver's place, which is answered once; the window keeps
// copies few (a receiver that hunts through the old stream asks again only
// after tens of KiB of it).
bool restarting = false;
constexpr uint16_t kCopiesATry = 16;
uint16_t copies = 0;  // frames sent again for the restart in hand
// A frame whose last subpacket said more follows: a new header must first
// end it (an empty ZCRCE), so that a receiver reading data sees the header
// as one, and a receiver that takes a subpacket after its own timeout takes
// that empty one instead of the header.
bool frameOpen = false;
// The line's rate as the ZACKs show it while the stream runs (bytes and
// milliseconds between ZACKs with no restart between them), and what may
// still be on its way of a stream given up at a restart (until the
// receiver confirms the restart): the waits for an answer follow them.
Ticker sinceAck{0};
bool timingAcks = false;  // no restart since the last ZACK
int64_t streamedBytes = 0;
int64_t streamedMs = 0;
uint32_t oldStream = 0;
// Subpackets shrink after a restart (a short one is less likely to be hit
// on a noisy line) and grow again with each ZACK that confirms progress.
constexpr int kShortestSubpacket = 256;
int subpacketLength = kSubpacketSize;
// The waits for a ZACK, in hundredths: long enough for what is in flight
// to reach the receiver at the rate seen, and always well below the ten
// seconds after which a receiver gives up waiting for us.
constexpr uint16_t kShortestWait = 30;
constexpr uint16_t kUnknownWait = 300;  // before any rate is known
constexpr uint16_t kLongestWait = 800;
uint32_t shownAt = 0;
// The file is read in large pieces and handed out a subpacket at a time.
constexpr int kFileBufferSize = 32768;
uint8_t FileBuffer[kFileBufferSize];
int fileHead = 0;
int fileTail = 0;


bool Cancelled(int got) {
    if (got == kGivenUp) {
        z.state = kCancel;
        return true;
    }
    if (got != kCancelled &&
        !(got >= 0 && (header.type == kCan || header.type == kAbort || header.type == kFErr)))
        return false;
    show("Transfer cancelled by the receiver");
    z.result = -1;
    z.state = kDone;
    return true;
}

// One try more after a silence or a damaged answer; false once the user
// gives up.
bool Retry(const char* status) {
    switch (fault(status)) {
    case Outcome::kLineGone: z.state = kDone; return false;
    case Outcome::kGivenUp: z.state = kCancel; return false;
    default: return true;
    }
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
        show("Waiting for the receiver");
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
        show("Can't open disk file");
        return;
    }
    const long size = Dos::seekEnd(z.file);
    Dos::seek(z.file, 0);
    z.size = size < 0 ? 0 : static_cast<int64_t>(size);
    if (z.size > kLargestFile) {
        // Refused before anything goes: the receiver is never offered it.
        ++z.failed;
        W::update(z.fileName, 0, static_cast<int16_t>(W::triesLimit), 0, "");
        show("File too large for ZMODEM (4 GiB at most)");
        Dos::close(z.file);
        z.file = -1;
        return;
    }
    z.modified = Dos::getFileSeconds(z.file);
    fileHead = fileTail = 0;
    z.offset = 0;
    sentTo = 0;
    eofSent = false;
    W::triesUsed = 0;
    W::update(z.fileName, 0, static_cast<int16_t>(W::triesLimit), z.size, "");
    z.state = kOffer;
}

// ZFILE with the name as it is on disk and the size, time and mode.
void SendOffer() {
    const char* name = NamePart(z.fileName);
    const int length = snprintf(Information, sizeof Information, "%s%c%lld %llo 100644 0 0 0", name,
                                0, static_cast<long long>(z.size),
                                static_cast<unsigned long long>(z.modified < 0 ? 0 : z.modified));
    Out::binHeader(FlagsHeader(kFile, kBinary), useCrc32);
    Out::subpacket(reinterpret_cast<const uint8_t*>(Information), length + 1, kCrcW, useCrc32);
    Out::flush();
}

// The CRC-32 of the file's first count bytes (0: the whole file), for a
// receiver that asks (ZCRC) before it resumes.
uint32_t FileCrc(uint32_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    fileHead = fileTail = 0;
    Dos::seek(z.file, 0);
    uint32_t left = count == 0 ? 0xFFFFFFFFu : count;
    for (int n; left > 0 && (n = Dos::read(z.file, Data, left < sizeof Data ? left : sizeof Data)) > 0;) {
        for (int i = 0; i < n; ++i) crc = Crc32(crc, Data[i]);
        left -= static_cast<uint32_t>(n);
    }
    return ~crc;
}

// count bytes of the file from where it was read to, fewer only at its
// end; -1 when it cannot be read.
int ReadFile(uint8_t* data, int count) {
    int n = 0;
    while (n < count) {
        if (fileHead == fileTail) {
            const int got = Dos::read(z.file, FileBuffer, kFileBufferSize);
            if (got < 0) return -1;
            if (got == 0) break;
            fileHead = 0;
            fileTail = got;
        }
        const int piece = fileTail - fileHead < count - n ? fileTail - fileHead : count - n;
        memcpy(data + n, FileBuffer + fileHead, static_cast<size_t>(piece));
        fileHead += piece;
        n += piece;
    }
    return n;
}

// The next frame starts at position, and waits at its first subpacket
// until the receiver confirms it.
bool SeekTo(uint32_t position) {
    fileHead = fileTail = 0;
    if (Dos::seek(z.file, static_cast<long>(position)) < 0) return false;
    if (z.offset > acknowledged) oldStream += z.offset - acknowledged;
    if (oldStream > 2 * kLargestWindow) oldStream = 2 * kLargestWindow;
    timingAcks = false;
    copies = restarting && position == restartedAt ? copies + 1 : 0;
    z.offset = position;
    acknowledged = position;
    restartedAt = position;
    restarting = true;
    return true;
}

// How long to wait for an answer: twice the time of what may still be on
// its way at the rate the ZACKs show, and a little more; but the receiver,
// once that has reached it, is never left more than eight seconds without
// a byte.
uint16_t AnswerWait() {
    if (streamedBytes == 0) return kUnknownWait;
    const int64_t inFlight = static_cast<int64_t>(z.offset - acknowledged) + oldStream;
    const int64_t drain = streamedMs > 0 ? inFlight * streamedMs / 10 / streamedBytes : 0;
    int64_t hundredths = 2 * drain + 30;
    if (hundredths > drain + kLongestWait) hundredths = drain + kLongestWait;
    if (hundredths < kShortestWait) return kShortestWait;
    return hundredths > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(hundredths);
}

// The window in use: on a slow line no more than about eight seconds of it,
// so that a ZACK comes every two seconds or so, and a restart has little of
// the old stream to pass over.
uint32_t Window() {
    if (streamedBytes == 0 || streamedMs == 0) return window;
    const int64_t timed = streamedBytes * kWindowMs / streamedMs;
    const int64_t least = kSmallestTimedWindow;
    const int64_t most = timed < least ? least : timed;
    return most < window ? static_cast<uint32_t>(most) : window;
}

// The receiver has confirmed a restart: nothing of the old stream is on
// its way any more, and the time to the next ZACK is the stream's.
void RestartConfirmed() {
    restarting = false;
    copies = 0;
    oldStream = 0;
    sinceAck.store(0);
    timingAcks = true;
}

// The line lost or damaged something: the window keeps to the size that
// leaves a receiver little of the old stream to pass over.
void LineDamaged() {
    windowCeiling = kLargestWindow;
    if (window > windowCeiling) window = windowCeiling;
}

// A ZACK for a place in what was sent: the receiver has that much.
void TakeAck(uint32_t at) {
    if (at > z.offset || at <= acknowledged) return;
    if (timingAcks) {
        streamedBytes += at - acknowledged;
        streamedMs += sinceAck.load();
    }
    sinceAck.store(0);
    timingAcks = !restarting;
    acknowledged = at;
    // Progress past the place asked for again: the tries start over.
    if (at > restartedAt) W::triesUsed = 0;
    if (subpacketLength < kSubpacketSize) subpacketLength *= 2;
    window = window + window / 4 < windowCeiling ? window + window / 4 : windowCeiling;
}

// A ZRPOS: the stream goes there, wherever it is (copies too, see above),
// but a place beyond what was ever sent is no receiver's.  The tries count
// the asks for one place; copies before the restart is confirmed count
// one try for many.  False when the stream must stop for it.
bool TakeRestart(uint32_t at) {
    if (at > sentTo) return true;
    if (at > restartedAt) W::triesUsed = 0;
    if (restarting && at == restartedAt) {
        if ((copies + 1) % kCopiesATry == 0) ++W::triesUsed;
    } else {
        ++W::triesUsed;
        LineDamaged();
        window = window / 2 > kSmallestWindow ? window / 2 : kSmallestWindow;
    }
    // Shorter subpackets, the restart's own too: it may have come damaged.
    if (subpacketLength > kShortestSubpacket) subpacketLength /= 2;
    show("Receiver asks again");
    W::poll();
    if (gaveUp()) {
        z.state = kCancel;
        return false;
    }
    if (!SeekTo(at)) {
        show("Can't read disk file");
        z.state = kCancel;
        return false;
    }
    z.state = kStreaming;
    return false;
}

void FileDone() {
    ++z.files;
    show("Transfer complete");
    z.state = kNextFile;
}

// Takes one answer from the back channel.  False when the stream must stop.
bool TakeBack(int got) {
    if (Cancelled(got)) return false;
    if (got < 0) return true;
    switch (header.type) {
        case kRInit:
            // Before our end of file, a late copy of the session's first;
            // after it, the answer (the file is whole there).
            if (!eofSent) return true;
            FileDone();
            return false;
        case kAck: TakeAck(PositionOf(header)); return true;
        case kRPos: return TakeRestart(PositionOf(header));
        case kSkip:
            ++z.failed;
            show("File skipped by the receiver");
            z.state = kNextFile;
            return false;
        default: return true;
    }
}

// No answer, or a damaged one, where one was due: the frame starts again
// from the last byte the receiver confirmed.  A receiver in step answers the
// new header with a ZRPOS for where it is; one that lost our frame takes it.
void RestartFromAcknowledged(const char* status) {
    if (!Retry(status)) return;
    LineDamaged();
    if (!SeekTo(acknowledged)) z.state = kCancel;
}

void Offer() {
    SendOffer();
    for (;;) {
        show("Offering the file");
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
                    show("Can't read disk file");
                    z.state = kCancel;
                    return;
                }
                // The first frame of a file streams at once.
                restarting = false;
                frameOpen = false;
                oldStream = 0;
                sinceAck.store(0);
                timingAcks = true;
                shownAt = z.offset;
                z.state = kStreaming;
                return;
            case kSkip:
                ++z.failed;
                show("File skipped by the receiver");
                z.state = kNextFile;
                return;
            case kCrc:
                Out::hexHeader(PositionHeader(kCrc, FileCrc(PositionOf(header))));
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
        const int got = In::header(header, kBackTimeout);
        if (got == kBadCheck) {
            // It may have been a ZRPOS: the frame starts again from the
            // last byte confirmed, and the receiver says where it is.
            RestartFromAcknowledged("Receiver asks again");
            return false;
        }
        if (!TakeBack(got)) return false;
    }
    return true;
}

// A full window: the stream waits for a ZACK.
bool AwaitWindow() {
    Out::flush();
    while (z.offset - acknowledged >= Window()) {
        const int got = In::header(header, AnswerWait());
        if (got == kTimeout || got == kBadCheck || got == kGarbage) {
            RestartFromAcknowledged("Waiting for the receiver");
            return false;
        }
        if (!TakeBack(got)) return false;
    }
    return true;
}

// Waits for the ZACK a ZCRCW asks for, at the end of what was sent; false
// when the stream must stop.  ZACKs for earlier places are late copies.
bool AwaitAck() {
    Out::flush();
    for (;;) {
        const int got = In::header(header, AnswerWait());
        if (got == kTimeout || got == kBadCheck || got == kGarbage) {
            RestartFromAcknowledged("Waiting for the receiver");
            return false;
        }
        if (!TakeBack(got)) return false;
        if (got >= 0 && header.type == kAck && PositionOf(header) == z.offset) return true;
        if (got >= 0 && header.type == kNak) {
            RestartFromAcknowledged("Waiting for the receiver");
            return false;
        }
    }
}

// Which end the next subpacket takes: the last of the file, one that waits
// (the first after a restart, or the last the receiver's buffer takes before
// an answer), a question now and then, or on.
uint8_t EndFor(int count, uint32_t sinceAsk) {
    if (count < subpacketLength) return kCrcE;
    if (restarting || !receiverOverlaps ||
        (receiverBuffer != 0 && z.offset + subpacketLength - acknowledged >= receiverBuffer))
        return kCrcW;
    return sinceAsk >= Window() / 4 ? kCrcQ : kCrcG;
}

void StartFrame() {
    if (frameOpen) Out::subpacket(Data, 0, kCrcE, useCrc32);
    frameOpen = false;
    Out::binHeader(PositionHeader(kData, z.offset), useCrc32);
}

void SendData() {
    StartFrame();
    // The first subpacket of a file or after a restart asks at once: its
    // ZACK gives the rate and shows progress.
    uint32_t sinceAsk = kLargestWindow;
    for (;;) {
        const int count = ReadFile(Data, subpacketLength);
        if (count < 0) {
            show("Can't read disk file");
            z.state = kCancel;
            return;
        }
        const uint8_t end = EndFor(count, sinceAsk);
        Out::subpacket(Data, count, end, useCrc32);
        z.offset += static_cast<uint32_t>(count);
        if (z.offset > sentTo) sentTo = z.offset;
        sinceAsk = end == kCrcQ ? 0 : sinceAsk + static_cast<uint32_t>(count);
        frameOpen = end == kCrcG || end == kCrcQ;
        if (end == kCrcE) {
            if (!LookBack()) return;
            Out::binHeader(PositionHeader(kEof, z.offset), useCrc32);
            Out::flush();
            eofSent = true;
            z.state = kEnded;
            return;
        }
        if (end == kCrcW) {
            if (!AwaitAck()) return;
            if (restarting) RestartConfirmed();
            StartFrame();
            sinceAsk = 0;
        }
        if (!LookBack()) return;
        if (gaveUp()) {
            z.state = kCancel;
            return;
        }
        if (z.offset - acknowledged >= Window()) {
            // The ZACKs of the window may be on their way: look once more.
            if (!AwaitWindow()) return;
        }
        if (z.offset - shownAt >= kShowEvery) {
            shownAt = z.offset;
            show("Sending");
            W::poll();
            if (gaveUp()) {
                z.state = kCancel;
                return;
            }
        }
    }
}

// The wait for the receiver's ZRINIT after the end of the file.  A silence
// is met with the ZEOF again, and then with a restart from the last byte
// confirmed: a receiver that asked for an earlier place and lost the answer
// (or had its ask lost) passes over an end of file at another place than
// its own, and waits for a frame that fits.
void AwaitEofAnswer() {
    for (uint16_t silences = 0;;) {
        show("End of file sent");
        const int got = In::header(header, AnswerWait());
        if (Cancelled(got)) return;
        if (got == kTimeout) {
            if (!Retry("End of file sent")) return;
            if (++silences % 2 == 0) {
                LineDamaged();
                if (!SeekTo(acknowledged)) z.state = kCancel;
                z.state = z.state == kCancel ? kCancel : kStreaming;
                return;
            }
            // The empty subpacket first: a receiver that takes a subpacket
            // after its own timeout takes it, and then sees the header.
            Out::subpacket(Data, 0, kCrcE, useCrc32);
            Out::binHeader(PositionHeader(kEof, z.offset), useCrc32);
            Out::flush();
            continue;
        }
        if (got < 0) continue;
        if (header.type == kRInit) {
            FileDone();
            return;
        }
        // A ZRPOS: the file again from there (a place never sent is passed).
        if (!TakeBack(got)) return;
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
        if (got == kCancelled || got == kGivenUp) break;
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
    cancel("Transfer cancelled");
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
    restartedAt = 0;
    restarting = false;
    copies = 0;
    frameOpen = false;
    streamedBytes = 0;
    streamedMs = 0;
    oldStream = 0;
    timingAcks = false;
    subpacketLength = kSubpacketSize;
    window = kLargestWindow;
    windowCeiling = kCleanWindow;
    sinceAck.store(0);
    const int ackSlot = TickClock::addTicker(&sinceAck);
    In::reset();
    In::setLook(look);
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
    if (ackSlot >= 0) TickClock::removeTicker(ackSlot);
    In::setLook(nullptr);
    return z.result;
}
