// The ZMODEM receive engine: Invite (ZRINIT), Header, Name (ZFILE),
// Data, End (ZFIN) and Cancel.  An error in the data asks the sender for
// the data again from the last byte on disk (ZRPOS).
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "files/file_names.h"
#include "machine/comm_port.h"
#include "machine/tick_clock.h"
#include "platform/dos.h"
#include "ui/transfer_window.h"
#include "zmodem/zmodem.h"
#include "zmodem/zmodem_frame.h"
#include "zmodem/zmodem_names.h"
#include "zmodem/zmodem_window.h"

ZmodemTransferRecord ZmodemTransfer;

namespace {

namespace W = TransferWindow;
using namespace Zmodem;
using namespace ZmodemWindow;

constexpr uint16_t kOverTimeout = 100;
constexpr int32_t kOverLeast = 10;
constexpr uint8_t kCommandRefused = 1;

enum State : char {
    kInvite = 'I',
    kHeader = 'H',
    kName = 'N',
    kSubpackets = 'D',
    kEnd = 'E',
    kCancel = 'C',
    kDone = 'X',
};

ZmodemTransferRecord& z = ZmodemTransfer;
Header header;
int format = 0;
// Subpackets of up to 8 KiB are taken, as sz -8 may send them.
constexpr int kLongestSubpacket = 8192;
uint8_t Data[kLongestSubpacket + 1];
uint32_t shownAt = 0;
// The place the last ZRPOS asked for, until data arrives there: frames of
// the old stream that come after it are passed over, not asked about again.
constexpr uint32_t kNotAsked = 0xFFFFFFFFu;
uint32_t askedAt = kNotAsked;
// A ZEOF out of place that comes again is the sender waiting, not the old
// stream.
bool staleEofSeen = false;

// What the window says when the session is given up: the reason, when it
// was not the user's.
const char* cancelReason = "Transfer cancelled";
// From our ZRINIT after a file's end to the sender's ZFIN: the line's round
// trip and the sender's turnaround, which its "OO" takes too.
Ticker sinceInvite{0};


void CancelFor(const char* reason) {
    cancelReason = reason;
    z.state = kCancel;
}

uint8_t Capabilities() {
    return static_cast<uint8_t>(kCanFullDuplex | kCanOverlapIo |
                                (Settings.useCrc != 0 ? kCanCrc32 : 0));
}

// What the sender is asked for next: the file in hand from the byte on
// disk, or the next file.
void Ask() {
    if (z.file >= 0) {
        Out::hexHeader(PositionHeader(kRPos, z.offset));
        askedAt = z.offset;
    } else {
        Out::hexHeader(FlagsHeader(kRInit, Capabilities()));
    }
    Out::flush();
}

// A fault: one try more, the keyboard, and the question when they run out;
// the sender is asked again unless it is still passing us the old stream.
void Fault(const char* status, bool ask = true) {
    switch (fault(status)) {
    case Outcome::kLineGone: z.state = kDone; return;
    case Outcome::kGivenUp: z.state = kCancel; return;
    default: break;
    }
    if (ask) Ask();
    z.state = kHeader;
}

// A file that did not end takes the sender's date too: with a length short
// of the size announced, that date marks it as one this program left short,
// which a later resume may continue.
void CloseFile() {
    if (z.file < 0) return;
    if (z.modified > 0) Dos::setFileSeconds(z.file, z.modified);
    Dos::close(z.file);
    z.file = -1;
}

void Invite() {
    W::triesUsed = 0;
    W::triesLimit = kTries;
    Ask();
    sinceInvite.store(0);
    z.state = kHeader;
}

// A data frame out of place after our ZRPOS is the old stream, passed
// over, unless its first subpacket waits for an answer (ZCRCW): then the
// sender restarted elsewhere, having lost our ZRPOS.
bool WaitsForAnswer() {
    int count = 0;
    return In::subpacket(Data, kLongestSubpacket, count, format == kBin32) == kCrcW;
}

void TakeHeader(int got) {
    switch (header.type) {
        case kRqInit: Invite(); break;
        case kSInit: {
            int count = 0;
            if (In::subpacket(Data, kLongestSubpacket, count, got == kBin32) < 0) {
                Fault("Header error");
                return;
            }
            // The sender's line eats control characters: ours are escaped too.
            if ((FlagZF0(header) & kEscapeControls) != 0) Out::escapeAll(true);
            Out::hexHeader(PositionHeader(kAck, 1));
            Out::flush();
            break;
        }
        case kFile: z.state = kName; break;
        case kData:
            if (z.file >= 0 && PositionOf(header) == z.offset) {
                z.state = kSubpackets;
            } else if (askedAt != z.offset || WaitsForAnswer()) {
                Fault("Data out of place");
            }
            break;
        case kEof:
            if (z.file < 0) {
                Ask();
            } else if (PositionOf(header) == z.offset) {
                CloseFile();
                ++z.files;
                show("Transfer complete");
                Invite();
            } else if (askedAt != z.offset || staleEofSeen) {
                staleEofSeen = false;
                Fault("End of file out of place");
            } else {
                staleEofSeen = true;
            }
            break;
        case kFin: z.state = kEnd; break;
        case kCommand: {
            int count = 0;
            In::subpacket(Data, kLongestSubpacket, count, got == kBin32);
            Out::hexHeader(PositionHeader(kCompl, kCommandRefused));
            Out::flush();
            show("Remote command refused");
            break;
        }
        case kFreeCnt:
            Out::hexHeader(PositionHeader(kAck, 0));
            Out::flush();
            break;
        case kChallenge:
            Out::hexHeader(Header{kAck, {header.p[0], header.p[1], header.p[2], header.p[3]}});
            Out::flush();
            break;
        case kNak: Ask(); break;
        case kAbort:
        case kFErr:
        case kCan:
            show("Transfer cancelled by the sender");
            z.result = -1;
            z.state = kDone;
            break;
        default: break;
    }
}

void AwaitHeader() {
    const int got = In::header(header, kHeaderTimeout);
    if (got == kCancelled) {
        show("Transfer cancelled by the sender");
        z.result = -1;
        z.state = kDone;
        return;
    }
    if (got < 0) {
        Fault(got == kTimeout ? "Waiting for the sender" : "Header error", got != kGarbage);
        return;
    }
    format = got;
    W::poll();
    if (gaveUp()) {
        z.state = kCancel;
        return;
    }
    TakeHeader(got);
}

// Number fields of the file information after the name: decimal size,
// octal modification time.
void ParseInformation(const char* info) {
    z.size = -1;
    z.modified = 0;
    long long size = -1;
    unsigned long long modified = 0;
    const int fields = sscanf(info, "%lld %llo", &size, &modified);
    if (fields >= 1 && size >= 0) z.size = static_cast<int64_t>(size);
    if (fields >= 2) z.modified = static_cast<int64_t>(modified);
}

void Skip(const char* status) {
    ++z.failed;
    show(status);
    Out::hexHeader(FlagsHeader(kSkip, 0));
    Out::flush();
    z.state = kHeader;
}

// The file the name asks for: appended to when the sender asks to resume
// and a shorter one is there, else a new one (the old one kept as a backup).
// The CRC-32 of the first count bytes of an open file, or -1 when they
// cannot all be read.
int64_t FirstBytesCrc(int handle, int64_t count) {
    if (Dos::seek(handle, 0) < 0) return -1;
    uint32_t crc = 0xFFFFFFFFu;
    while (count > 0) {
        const unsigned want = count < kLongestSubpacket ? static_cast<unsigned>(count) : kLongestSubpacket;
        const int got = Dos::read(handle, Data, want);
        if (got <= 0) return -1;
        for (int i = 0; i < got; ++i) crc = Crc32(crc, Data[i]);
        count -= got;
    }
    return ~crc;
}

// The sender's CRC-32 of its first count bytes (ZCRC), or -1 when it does
// not say.
int64_t SendersCrc(int64_t count) {
    Out::hexHeader(PositionHeader(kCrc, static_cast<uint32_t>(count)));
    Out::flush();
    Header answer{};
    const int got = In::header(answer, kHeaderTimeout);
    if (got < 0 || answer.type != kCrc) return -1;
    return PositionOf(answer);
}

// A resume continues only a file this program left short (the sender's
// date on it, a known size not passed, no longer than that) when the user
// allows it, and only when the sender's first bytes are the file's.
bool MayResume(int handle, int64_t length) {
    if (Settings.zmodemResume == 0 || z.size < 0 || z.modified <= 0 || length > z.size) return false;
    if (Dos::getFileSeconds(handle) != z.modified) return false;
    if (length == 0) return true;
    const int64_t ours = FirstBytesCrc(handle, length);
    return ours >= 0 && SendersCrc(length) == ours;
}

bool OpenTarget(bool resume) {
    z.offset = 0;
    if (resume) {
        const int handle = Dos::open(z.fileName, Dos::kReadWrite);
        if (handle >= 0) {
            const long length = Dos::seekEnd(handle);
            if (length >= 0 && MayResume(handle, length) && Dos::seekEnd(handle) == length) {
                z.file = handle;
                z.offset = static_cast<uint32_t>(length);
                return true;
            }
            Dos::close(handle);
        }
    }
    char kept[kKeptNameSize];
    z.file = CreateKeepingBackup(z.fileName, kept);
    if (z.file >= 0 && kept[0] != '\0') W::showKept(z.fileName, kept);
    return z.file >= 0;
}

void Name() {
    int count = 0;
    const int end = In::subpacket(Data, kLongestSubpacket, count, format == kBin32);
    if (end == kCancelled) {
        z.state = kDone;
        z.result = -1;
        show("Transfer cancelled by the sender");
        return;
    }
    if (end < 0) {
        // The sender offers the file again when it sees ZRINIT.
        Fault("File name error");
        return;
    }
    if (z.file >= 0) {
        // The sender missed the answer to the file it offered.
        Ask();
        z.state = kHeader;
        return;
    }
    Data[count] = '\0';
    const size_t nameLength = strnlen(reinterpret_cast<char*>(Data), static_cast<size_t>(count));
    ParseInformation(nameLength + 1 < static_cast<size_t>(count)
                         ? reinterpret_cast<char*>(Data) + nameLength + 1
                         : "");
    if (!TakeReceivedName(z.directory, reinterpret_cast<char*>(Data), z.fileName,
                          sizeof z.fileName)) {
        Skip("Refused file name");
        return;
    }
    if (z.size > kLargestFile) {
        Skip("File too large for ZMODEM (4 GiB at most)");
        return;
    }
    W::update(z.fileName, 0, static_cast<int16_t>(W::triesLimit), z.size > 0 ? z.size : 0, "");
    if (!OpenTarget(FlagZF0(header) == kResume)) {
        W::update(z.fileName, 0, triesLeft(), 0, "Can't create disk file");
        Skip("Can't create disk file");
        return;
    }
    W::triesUsed = 0;
    shownAt = z.offset;
    show(z.offset > 0 ? "Resuming" : "Receiving");
    Ask();
    z.state = kHeader;
}

// Data subpackets until one ends the frame; each one taken is written at
// once.
void TakeData() {
    const bool crc32 = format == kBin32;
    W::showProtocol(crc32);
    for (;;) {
        int count = 0;
        const int end = In::subpacket(Data, kLongestSubpacket, count, crc32);
        if (end == kCancelled) {
            show("Transfer cancelled by the sender");
            z.result = -1;
            z.state = kDone;
            return;
        }
        if (end < 0) {
            Fault(end == kTimeout ? "Timeout" : "CRC error");
            return;
        }
        if (count > 0 && Dos::write(z.file, Data, static_cast<unsigned>(count)) != count) {
            Out::hexHeader(PositionHeader(kFErr, z.offset));
            CancelFor("Disk full");
            return;
        }
        z.offset += static_cast<uint32_t>(count);
        askedAt = kNotAsked;
        staleEofSeen = false;
        W::triesUsed = 0;
        if (end == kCrcQ || end == kCrcW) {
            Out::hexHeader(PositionHeader(kAck, z.offset));
            Out::flush();
        }
        if (z.offset - shownAt >= kShowEvery || end != kCrcG) {
            shownAt = z.offset;
            show("Receiving");
            W::poll();
            if (gaveUp()) {
                z.state = kCancel;
                return;
            }
        }
        if (end == kCrcW || end == kCrcE) {
            z.state = kHeader;
            return;
        }
    }
}

// What may follow a hex header: its CR and LF (either parity) and XON.
bool HeaderTail(int c) {
    const int low = c & 0x7F;
    return c >= 0 && (low == '\r' || low == '\n' || low == 0x11);
}

// The sender's "OO" after our ZFIN, taken when it comes soon, together
// with the end of its own ZFIN header before it: none of it may show on the
// terminal once the session is over.  It may never come (lrzsz's sz often
// flushes it away as it resets its terminal); whatever else comes first,
// such as the shell's next words, stays for the terminal.
void TakeOverAndOut() {
    // Twice the turn the ZFIN took and a little more, up to a second: on a
    // line whose sender has gone (an exec: line's sz that has exited) the
    // "OO" never comes, and the wait is all the end costs.
    const int32_t turn = sinceInvite.load() / 10;
    const int32_t wait = 2 * turn + kOverLeast;
    const auto hundredths = static_cast<uint16_t>(wait < kOverTimeout ? wait : kOverTimeout);
    for (int os = 0; os < 2;) {
        if (CommPort::lineGone()) return;
        const int c = In::look(hundredths);
        if (c != 'O' && !HeaderTail(c)) return;
        In::byte(0);
        if (c == 'O') ++os;
    }
}

// The sender's ZFIN is answered.
void End() {
    const bool complete = z.file < 0;
    CloseFile();
    Out::hexHeader(FlagsHeader(kFin, 0));
    Out::flush();
    TakeOverAndOut();
    // Such as the remote shell's prompt, when it came with the "OO".
    In::giveBack();
    z.result = complete && z.failed == 0 ? 0 : -1;
    if (z.result == 0) {
        W::update("", static_cast<uint16_t>(z.files), static_cast<int16_t>(W::triesLimit), 0,
                  "All files received");
    } else {
        show("File reception error");
    }
    z.state = kDone;
}

void Cancel() {
    cancel(cancelReason);
    z.state = kDone;
}

}  // namespace

int16_t ZmodemReceive(const char* directory) {
    snprintf(z.directory, sizeof z.directory, "%s", directory);
    z.fileName[0] = '\0';
    z.file = -1;
    z.offset = 0;
    z.size = -1;
    z.files = 0;
    z.failed = 0;
    z.result = -1;
    askedAt = kNotAsked;
    staleEofSeen = false;
    cancelReason = "Transfer cancelled";
    sinceInvite.store(0);
    const int inviteSlot = TickClock::addTicker(&sinceInvite);
    Out::escapeAll(false);
    In::reset();
    In::setLook(look);
    W::triesLimit = kTries;
    W::triesUsed = 0;
    W::showProtocol(Settings.useCrc != 0);
    z.state = kInvite;
    while (z.state != kDone) {
        switch (z.state) {
            case kInvite: Invite(); break;
            case kHeader: AwaitHeader(); break;
            case kName: Name(); break;
            case kSubpackets: TakeData(); break;
            case kEnd: End(); break;
            case kCancel: Cancel(); break;
            default: z.state = kDone; break;
        }
    }
    // What arrived of a file that did not end stays, for a resume.
    CloseFile();
    Out::flush();
    Out::escapeAll(false);
    if (inviteSlot >= 0) TickClock::removeTicker(inviteSlot);
    In::setLook(nullptr);
    return z.result;
}
