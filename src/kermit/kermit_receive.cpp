// The KERMIT receive command: the target directory and the receive state
// machine.
#include <cstdio>
#include <cstring>

#include "files/file_names.h"
#include "kermit/kermit_codec.h"
#include "kermit/kermit_commands.h"
#include "kermit/kermit_error.h"
#include "kermit/kermit_packet.h"
#include "kermit/kermit_start.h"
#include "platform/dos.h"
#include "screen/screen.h"
#include "ui/prompts.h"
#include "ui/repaint_row.h"
#include "ui/transfer_window.h"
#include "xfer/batch_names.h"

namespace {

const char kDiskFullText[] = "Disk Full, File Not Transferred";
int AttributesLength;  // length of the attribute packet in inData
// The window of the data phase: how far from its start the latest packet
// held lies, and whether a damaged packet came after the last good one.
int HighestSeen;
bool DamageSeen;
bool QuickAsked;  // the oldest missing packet was asked for after a short quiet

// The packet just read.
struct Received {
    uint8_t type;
    int length;
    int seq;
};

void UpdateWith(const char* status) {
    const KermitTransferRecord& k = KermitTransfer;
    TransferWindow::update(
        k.fileName, k.packetCount,
        static_cast<int16_t>(TransferWindow::triesLimit - TransferWindow::triesUsed), k.remaining,
        status);
}

Received Take() {
    ++TransferWindow::triesUsed;
    Received r{0, 0, 0};
    r.type = ReadPacket(&r.length, &r.seq, KermitTransfer.inData);
    return r;
}

void Acknowledge(int seq) { SendPacket('Y', seq, 0, KermitTransfer.outData); }

// A streaming sender takes any negative acknowledgement for the end of the
// transfer (G-Kermit: "Transmission error while streaming"): it is never
// sent one.  A time-out then only waits on; what the sender does not send
// again by itself (its file header, end of file) it sends after its own
// time-out.
void Refuse() {
    if (!KermitTransfer.streaming) SendPacket('N', KermitTransfer.seq, 0, KermitTransfer.outData);
}

const char kStreamDamageText[] = "Damaged packet while streaming, File Not Transferred";

// A stream is never sent again: damage or a lost packet ends the transfer,
// and the sender is told with an error packet.
uint8_t StreamBroken() {
    std::strcpy(KermitTransfer.message, kStreamDamageText);
    return 'A';
}

// The rule for whatever a state does not name itself.
uint8_t Otherwise(const Received& r, uint8_t keep) {
    if (r.type == 'E') {
        TakeRemoteMessage();
        return 'A';
    }
    if (r.type == 0) {
        Refuse();
        return keep;
    }
    return 'A';
}

bool IsPrevious(int seq) { return seq == PreviousSeq(KermitTransfer.seq); }

// fileName = the target directory and the name part of the sender's name.
// The name is what follows the last ':', '\' or '/', so that a sender can
// only create files inside the chosen directory; an empty name, "." and
// "..", and a path longer than fileName holds, are refused (0).  Its case
// follows C-Kermit's converted names: a name without lower-case letters
// (what Kermits send by default, whatever the file was called) is stored in
// lower case, any other as sent.
int TakeReceivedName(const char* sent) {
    KermitTransferRecord& k = KermitTransfer;
    const char* name = sent;
    for (const char* p = sent; *p != '\0'; ++p) {
        if (*p == ':' || *p == '\\' || *p == '/') name = p + 1;
    }
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return 0;
    // Each byte as in MODEM7 names: bit 7 cleared, a control byte becomes '$'.
    if (std::strlen(name) > kKermitNameLength) return 0;
    char mapped[kKermitNameLength + 1];
    size_t length = 0;
    bool lowerSeen = false;
    for (const char* p = name; *p != '\0'; ++p) {
        const char ch = static_cast<char>(*p & 0x7F);
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        if (ch >= 'a' && ch <= 'z') lowerSeen = true;
        mapped[length++] = letter ? ch : MapNameChar(static_cast<uint8_t>(*p));
    }
    mapped[length] = '\0';
    if (!lowerSeen) {
        for (char* p = mapped; *p != '\0'; ++p) {
            if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
        }
    }
    char directory[sizeof k.fileSpec];
    TakeName(directory, k.fileSpec);
    const int written = std::snprintf(k.fileName, sizeof k.fileName, "%s%s", directory, mapped);
    if (written > kKermitNameLength) {
        k.fileName[0] = '\0';
        return 0;
    }
    return 1;
}

// Creates the file named by the header packet; 0 when it cannot be made.
int CreateReceivedFile() {
    // The name is prefixed like any data field: a control byte in it comes
    // quoted, and only decoded can it be mapped.
    char sent[kKermitNameLength + 2];
    const auto* field = KermitTransfer.inData;
    const int length = static_cast<int>(std::strlen(reinterpret_cast<const char*>(field)));
    if (DecodeText(field, length, sent, sizeof sent) < 0) return 0;
    if (!TakeReceivedName(sent)) return 0;
    char kept[kKeptNameSize];
    const int handle = CreateKeepingBackup(KermitTransfer.fileName, kept);
    if (handle < 0) return 0;
    TransferWindow::showKept(KermitTransfer.fileName, kept);
    KermitFile.handle = static_cast<uint16_t>(handle);
    KermitFile.position = 0;
    KermitFile.count = 0;
    KermitFile.failed = false;
    return 1;
}

// The file's date from its attributes goes on it as it is closed; a file
// this side refused is removed.
void CloseReceivedFile() {
    KermitTransferRecord& k = KermitTransfer;
    if (KermitFile.handle != 0 && k.dateKnown && !k.refused) {
        Dos::setFileTime(KermitFile.handle, k.fileTime, k.fileDate);
    }
    CloseKermitFile();
    if (k.refused) Dos::remove(k.fileName);
}

// Whatever was decoded reaches the disk, and the file is closed.
void KeepWhatArrived() {
    if (KermitFile.handle == 0) return;
    FlushFile();
    CloseKermitFile();
}

int64_t ExpectedSize;  // from the attributes, -1 when not told

void BeginFile() {
    KermitTransferRecord& k = KermitTransfer;
    k.dateKnown = false;
    k.refused = false;
    k.remaining = 0;
    ExpectedSize = -1;
    KermitFile.written = 0;
    KermitFile.text = false;
    KermitFile.heldCr = false;
    ClearKermitSlots();
    HighestSeen = 0;
    DamageSeen = false;
    QuickAsked = false;
}

// What is left of the file, for the window's time estimate.
void CountDown() {
    if (ExpectedSize < 0) return;
    const int64_t left = ExpectedSize - static_cast<int64_t>(KermitFile.written);
    KermitTransfer.remaining = left > 0 ? left : 0;
}

// A decimal number of the attributes; -1 when it is none (or beyond any
// disk, 10^18 and more).
int64_t Number(const uint8_t* text, int length) {
    int64_t n = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        if (n >= 100000000000000000) return -1;
        n = n * 10 + (text[i] - '0');
    }
    return length > 0 ? n : -1;
}

// "yyyymmdd hh:mm:ss" (or "yymmdd", with the time or its seconds left out)
// as a DOS date and time; false when it cannot be one.
bool TakeDate(const uint8_t* text, int length) {
    KermitTransferRecord& k = KermitTransfer;
    int dateLength = 0;
    while (dateLength < length && text[dateLength] != ' ') ++dateLength;
    int64_t year = 0;
    int at = 0;
    if (dateLength == 8) {
        year = Number(text, 4);
        at = 4;
    } else if (dateLength == 6) {
        year = Number(text, 2);
        year += year < 70 ? 2000 : 1900;
        at = 2;
    } else {
        return false;
    }
    const int64_t month = Number(text + at, 2);
    const int64_t day = Number(text + at + 2, 2);
    int64_t hour = 0;
    int64_t minute = 0;
    int64_t second = 0;
    const int time = dateLength + 1;
    if (length >= time + 5) {
        hour = Number(text + time, 2);
        minute = Number(text + time + 3, 2);
        if (length >= time + 8) second = Number(text + time + 6, 2);
    }
    if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return false;
    }
    k.fileDate = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    k.fileTime = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    k.dateKnown = true;
    return true;
}

// The answer to the attribute packet: "Y", or "N" and the attribute that
// made this side refuse the file (its size, when the disk has no room).
void AnswerAttributes(int seq) {
    static const uint8_t kRefusal[] = {'N', '1', 0};
    static const uint8_t kAccept[] = {'Y', 0};
    if (KermitTransfer.refused) {
        SendPacket('Y', seq, 2, kRefusal);
    } else {
        SendPacket('Y', seq, 1, kAccept);
    }
}

// Free bytes of the drive the file goes to, or -1 when not known.
int64_t RoomFor(const char* path) {
    int drive = 0;
    if (path[0] != '\0' && path[1] == ':') {
        const char letter = path[0];
        drive = (letter >= 'a' ? letter - 'a' : letter - 'A') + 1;
    }
    const Dos::DiskSpace space = Dos::diskFree(drive);
    if (space.sectorsPerCluster == 65535) return -1;
    const uint64_t bytes = static_cast<uint64_t>(space.sectorsPerCluster) * space.bytesPerSector *
                           space.freeClusters;
    return bytes > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}

uint8_t TakeAttributes() {
    KermitTransferRecord& k = KermitTransfer;
    const uint8_t* a = k.inData;
    int i = 0;
    int64_t kilobytes = -1;
    while (i + 1 < AttributesLength) {
        const uint8_t tag = a[i];
        const int n = UnChar(a[i + 1]);
        if (n < 0 || i + 2 + n > AttributesLength) break;
        const uint8_t* value = a + i + 2;
        switch (tag) {
            case '1': ExpectedSize = Number(value, n); break;
            case '!': kilobytes = Number(value, n); break;
            // The file type: "A" (text, with a record format such as "MJ",
            // CR LF), or "B" and a byte size for binary.
            case '"': KermitFile.text = n > 0 && value[0] == 'A'; break;
            case '#': TakeDate(value, n); break;
            default: break;
        }
        i += 2 + n;
    }
    if (ExpectedSize < 0 && kilobytes >= 0 && kilobytes < 1000000000000000) ExpectedSize = kilobytes * 1024;
    if (ExpectedSize >= 0) {
        const int64_t room = RoomFor(k.fileName);
        if (room >= 0 && ExpectedSize > room) {
            k.refused = true;
            k.refusedAny = true;
        }
    }
    CountDown();
    AnswerAttributes(k.seq);
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    return 'D';
}

// A packet of the data phase taken in order: data, attributes or the end
// of file.  alreadyAcked: its data packet was answered when it arrived.
uint8_t TakeInOrder(uint8_t type, const uint8_t* data, int length, bool alreadyAcked) {
    KermitTransferRecord& k = KermitTransfer;
    switch (type) {
        case 'D':
            if (CheckData(data, length) < 0) {
                if (k.streaming) return StreamBroken();
                Refuse();
                return 0;
            }
            DecodeData(data, length);
            if (KermitFile.failed) {
                std::strcpy(k.message, kDiskFullText);
                return 'A';
            }
            if (!alreadyAcked && !k.streaming) Acknowledge(k.seq);
            ++k.packetCount;
            CountDown();
            break;
        case 'A':
            AttributesLength = length;
            if (data != k.inData) std::memcpy(k.inData, data, static_cast<size_t>(length));
            return TakeAttributes();
        case 'Z':
            FlushFile();
            if (KermitFile.failed) {
                std::strcpy(k.message, kDiskFullText);
                return 'A';
            }
            Acknowledge(k.seq);
            CloseReceivedFile();
            k.seq = static_cast<int16_t>(NextSeq(k.seq));
            ClearKermitSlots();
            return 'F';
        default: return 'A';
    }
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    return 'D';
}

// The quiet after damage or a gap before the oldest missing packet is asked
// for again: a sender with room in its window keeps sending, and the next
// packet begins at once and shows what is missing; one that has stopped
// waits for an answer.
constexpr int32_t kOverdueMs = 200;

// Every packet the sender's window allows has come but one: whatever comes
// now can only be that one sent again.
bool OnlyOneMissing() {
    const KermitTransferRecord& k = KermitTransfer;
    if (HighestSeen < k.windowSize) return false;
    for (int d = 1; d < k.windowSize; ++d) {
        const int seq = (k.seq + d) % 64;
        const KermitSlot& held = KermitSlots[SlotOf(seq)];
        if (!held.used || held.seq != seq) return false;
    }
    return true;
}

// The data phase with a window or a stream.  Packets that come early are
// kept (and data packets answered) until the ones before them arrive; a gap
// is asked for again with a negative acknowledgement of each missing packet.
// A damaged packet is not answered at once: its number is unknown, and a
// negative acknowledgement for each damaged packet of a window would make
// the sender send the oldest missing packet again as often, spending its
// tries.  Only when the line then falls quiet, or when the damaged packet
// can only have been the one missing, is the oldest asked for.
uint8_t ReceiveWindowState() {
    KermitTransferRecord& k = KermitTransfer;
    // After one quick request the usual wait follows, so that a sender
    // that pauses is not given up after the tries of a few quick waits.
    const bool overdue = !k.streaming && !QuickAsked && (DamageSeen || HighestSeen > 0);
    Received r{0, 0, 0};
    if (overdue) {
        ++TransferWindow::triesUsed;
        r.type = ReadPacketQuiet(kOverdueMs, &r.length, &r.seq, k.inData);
    } else {
        r = Take();
    }
    if (r.type == 0) {
        if (LastReadDamaged() && k.streaming) return StreamBroken();
        if (LastReadDamaged() && !k.streaming && !OnlyOneMissing()) {
            DamageSeen = true;
            QuickAsked = false;
            return 'D';
        }
        if (overdue) QuickAsked = true;
        DamageSeen = false;
        Refuse();
        return 'D';
    }
    QuickAsked = false;
    if (r.type == 'E') return Otherwise(r, 'D');
    // Any good packet shows the link alive: the tries count damage and
    // silence in a row, not the packets of a window that a burst spoils.
    TransferWindow::triesUsed = 0;
    DamageSeen = false;
    const int ahead = SeqDistance(k.seq, r.seq);
    if (ahead == 0) {
        if (r.type != 'D' && r.type != 'Z' && r.type != 'A') return 'A';
        uint8_t next = TakeInOrder(r.type, k.inData, r.length, false);
        if (next == 0) return 'D';
        // Packets kept from earlier follow while they are in sequence.
        while (next == 'D') {
            KermitSlot& slot = KermitSlots[SlotOf(k.seq)];
            if (!slot.used || slot.seq != k.seq) break;
            slot.used = false;
            next = TakeInOrder(slot.type, KermitSlotData[SlotOf(k.seq)], slot.length, slot.acked);
            if (next == 0) return 'D';
        }
        // The latest packet still held, counted from the window's new start.
        HighestSeen = 0;
        for (int d = 1; d < k.windowSize; ++d) {
            const int seq = (k.seq + d) % 64;
            const KermitSlot& held = KermitSlots[SlotOf(seq)];
            if (held.used && held.seq == seq) HighestSeen = d + 1;
        }
        return next;
    }
    if (ahead < k.windowSize) {
        if (r.type != 'D' && r.type != 'Z') return 'A';
        if (k.streaming) return StreamBroken();
        if (r.type == 'D' && CheckData(k.inData, r.length) < 0) return 'D';
        KermitSlot& slot = KermitSlots[SlotOf(r.seq)];
        slot = KermitSlot{true, r.type == 'D', r.type, static_cast<int16_t>(r.seq),
                          static_cast<uint16_t>(r.length), 1, 0, 0};
        std::memcpy(KermitSlotData[SlotOf(r.seq)], k.inData, static_cast<size_t>(r.length));
        if (r.type == 'D') Acknowledge(r.seq);
        // The packets between the last one seen and this one are missing.
        for (int d = HighestSeen; d < ahead; ++d) {
            const int missing = (k.seq + d) % 64;
            const KermitSlot& m = KermitSlots[SlotOf(missing)];
            if (!m.used || m.seq != missing) SendPacket('N', missing, 0, k.outData);
        }
        if (ahead + 1 > HighestSeen) HighestSeen = ahead + 1;
        return 'D';
    }
    // Already taken (its answer was lost): answered again.
    if (SeqDistance(r.seq, k.seq) <= k.windowSize) {
        if (r.type == 'A') {
            AnswerAttributes(r.seq);
        } else {
            Acknowledge(r.seq);
        }
    }
    return 'D';
}

uint8_t ReceiveInitState() {
    KermitTransferRecord& k = KermitTransfer;
    // A send-init that came while this side was still the terminal waits
    // for its answer: it is answered at once, before the sender times out
    // and sends it again (G-Kermit, its send-init once repeated, no longer
    // streams what it announced).
    Received r{0, 0, 0};
    if (KermitStart::takeHeld(k.inData, &r.length, &r.seq)) {
        ++TransferWindow::triesUsed;
        r.type = 'S';
    } else {
        r = Take();
    }
    if (r.type != 'S') return Otherwise(r, 'R');
    AdoptInitParams(k.inData, r.length, true);
    SendPacketWithCheck('Y', k.seq, BuildInitParams(k.outData), k.outData, 1);
    BeginAgreedCheck();
    k.keepAlive = k.windowSize > 1 && !k.streaming;
    // The peer's data packets are no longer than this side asked for.
    if (k.longPackets) SetPacketLength(AskedLength());
    TransferWindow::kermitPacket = k.packetLength;
    TransferWindow::kermitPipelined = k.windowSize > 1 || k.streaming;
    TransferWindow::triesUsed = 0;
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    return 'F';
}

uint8_t ReceiveFileState() {
    KermitTransferRecord& k = KermitTransfer;
    k.packetCount = 0;
    const Received r = Take();
    // The packet answers this side's last one: a first measure of the line.
    if (r.type != 0) NoteExchange(r.length);
    switch (r.type) {
        case 'S':
            if (!IsPrevious(r.seq)) return 'A';
            SendPacketWithCheck('Y', r.seq, BuildInitParams(k.outData), k.outData, 1);
            return 'F';
        case 'Z':
            if (!IsPrevious(r.seq)) return 'A';
            Acknowledge(r.seq);
            return 'F';
        case 'F':
            if (r.seq != k.seq || !CreateReceivedFile()) return 'A';
            Acknowledge(k.seq);
            TransferWindow::triesUsed = 0;
            k.seq = static_cast<int16_t>(NextSeq(k.seq));
            BeginFile();
            return 'D';
        case 'B':
            if (r.seq != k.seq) return 'A';
            Acknowledge(k.seq);
            return 'C';
        default: return Otherwise(r, 'F');
    }
}

uint8_t TakeData(const Received& r) {
    KermitTransferRecord& k = KermitTransfer;
    // A field that cannot be decoded is treated as a damaged packet: the
    // sender is asked for it again.
    if (CheckData(k.inData, r.length) < 0) {
        Refuse();
        return 'D';
    }
    DecodeData(k.inData, r.length);
    if (KermitFile.failed) {
        std::strcpy(k.message, kDiskFullText);
        return 'A';
    }
    Acknowledge(k.seq);
    TransferWindow::triesUsed = 0;
    ++k.packetCount;
    CountDown();
    k.seq = static_cast<int16_t>(NextSeq(k.seq));
    return 'D';
}

uint8_t ReceiveDataState() {
    KermitTransferRecord& k = KermitTransfer;
    if (k.windowSize > 1 || k.streaming) return ReceiveWindowState();
    const Received r = Take();
    switch (r.type) {
        case 'D':
            if (r.seq == k.seq) return TakeData(r);
            if (!IsPrevious(r.seq)) return 'A';
            Acknowledge(r.seq);
            return 'D';
        case 'F':
            if (!IsPrevious(r.seq)) return 'A';
            Acknowledge(r.seq);
            return 'D';
        case 'Z':
            if (r.seq != k.seq) return 'A';
            // The end of file is acknowledged only once the file is safely on
            // the disk, so that the sender never reports a short file as sent.
            FlushFile();
            if (KermitFile.failed) {
                std::strcpy(k.message, kDiskFullText);
                return 'A';
            }
            Acknowledge(k.seq);
            CloseReceivedFile();
            k.seq = static_cast<int16_t>(NextSeq(k.seq));
            return 'F';
        case 'A':
            AttributesLength = r.length;
            if (r.seq == k.seq) return TakeAttributes();
            if (!IsPrevious(r.seq)) return 'A';
            AnswerAttributes(r.seq);
            return 'D';
        default: return Otherwise(r, 'D');
    }
}

}  // namespace

void RunReceiveMachine() {
    KermitTransferRecord& k = KermitTransfer;
    TransferWindow::kermitPacket = 0;
    k.state = 'R';
    TransferWindow::triesUsed = 0;
    k.seq = 0;
    for (;;) {
        TransferWindow::poll();
        if (TransferWindow::triesUsed >= TransferWindow::triesLimit) k.state = kKermitGiveUp;
        switch (k.state) {
            case 'R':
                UpdateWith("Receive Initialization");
                k.state = ReceiveInitState();
                ShowKermitLabels();
                break;
            case 'F':
                UpdateWith("Getting File Name");
                k.state = ReceiveFileState();
                break;
            case 'D':
                UpdateWith("Awaiting Data Block");
                k.state = ReceiveDataState();
                break;
            case 'C':
                TransferWindow::frozen = false;
                // A file refused for want of room is not reported as received.
                UpdateWith(k.refusedAny ? kDiskFullText : "All Files Recieived");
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
                KeepWhatArrived();
                return;
        }
    }
}

namespace {

// A new receive: the window over the top rows, the transfer record reset
// (its directory the current one).
void OpenReceiveWindow() {
    MessageLine::shown = false;
    ResetKermitTransfer();
    TransferWindow::open();
    ShowKermitLabels();
}

// The receive into the directory of fileSpec, in the open window.
void ReceiveInWindow() {
    MessageLine::shown = true;
    RepaintRow = 0;
    RunReceiveMachine();
    TransferWindow::kermitPacket = 0;
}

}  // namespace

void ReceiveFilesHere() {
    OpenReceiveWindow();
    ReceiveInWindow();
}

void ReceiveFiles() {
    if (RepaintRow < 4) RepaintRow = 4;
    OpenReceiveWindow();
    Screen::moveTo(1, 3);
    if (AskLine("Disk or directory to put files in, or * for default: ", AnswerLine) == 0) return;
    SplitDirectory(KermitTransfer.fileSpec, AnswerLine);
    TransferWindow::limitLooks(true);
    ReceiveInWindow();
    TransferWindow::endLimitLooks();
}
