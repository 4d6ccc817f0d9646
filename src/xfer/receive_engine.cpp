// The block receive engine: Start, Name (batch only), Create, Cycles and
// Finish.  Exactly one byte goes to the sender at the start of every cycle:
// ACK for the block of the previous cycle, or NAK / "C" to ask again.
#include "xfer/receive_engine.h"

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "files/file_names.h"
#include "machine/comm_port.h"
#include "platform/dos.h"
#include "ui/transfer_modes.h"
#include "ui/transfer_window.h"
#include "xfer/batch_names.h"
#include "xfer/block_format.h"
#include "zmodem/zmodem_names.h"

FreeSpaceRecord FreeSpace = {1024, 0};

namespace {

namespace W = TransferWindow;

constexpr uint16_t kHeaderTimeout = 200;
constexpr uint16_t kByteTimeout = 100;
constexpr uint16_t kQuietBeforeRetry = 100;
constexpr uint16_t kNoiseQuiet = 1;
constexpr int16_t kEndOfBatch = Block::kEot;
// After a streamed file, this many unanswered requests for the next block 0
// end the batch (see YmodemName).
constexpr int kQuietRequestsAfterStream = 5;
// A target of a whole answer line (and its "*.*"), a received name, the end.
constexpr int kFileNameSize = 96;

enum State : char {
    kStart = 'S',
    kName = 'N',
    kCreate = 'C',
    kCycles = 'Y',
    kFinish = 'F',
    kDone = 'D',
};

struct ReceiveEngine {
    State state;
    bool batch;
    char fileName[kFileNameSize];
    int file;
    int64_t bytesLeft;  // announced by the statistics block: 0 to 2^32 - 1
    uint8_t stamp[4];
    bool statistics;
    // Counts of the whole file; the wire carries the number modulo 256.
    uint32_t blockNumber;
    uint32_t blocksShown;
    bool crcMode;
    uint8_t response;
    bool responded;  // the ACK of this cycle's block went out already
    int header;
    int64_t modified;  // YMODEM: the sender's modification time (seconds since 1970), 0 none
    bool sizeKnown;    // YMODEM: block 0 gave the file's size
    // YMODEM-g: asked with "G"; no block is acknowledged and any error
    // ends the transfer, since the sender never sends a block again.
    bool streaming;
    // The previous file of this batch was streamed and received whole.
    bool streamedBefore;
    int16_t result;
};
ReceiveEngine r;

int16_t TriesLeft() { return static_cast<int16_t>(W::triesLimit - W::triesUsed); }
bool Exhausted() { return W::triesUsed >= W::triesLimit; }
void GiveUp() { W::triesUsed = static_cast<uint16_t>(W::triesLimit + 1); }

void Show(const char* status) { W::update("", r.blocksShown, TriesLeft(), r.bytesLeft, status); }

void Start(const char* target) {
    strncpy(r.fileName, target, kFileNameSize - 1);
    r.fileName[kFileNameSize - 1] = '\0';
    r.bytesLeft = 0;
    r.modified = 0;
    r.sizeKnown = false;
    r.blocksShown = 0;
    CommPort::purge(0);
    // What the terminal received last is no receiver's request once this
    // transfer has used the line.
    ReceiveRing::forget(false);
    W::triesUsed = 0;
    W::triesLimit = 20;
    r.crcMode = Settings.useCrc != 0;
    W::showProtocol(r.crcMode);
    r.state = r.batch ? kName : kCreate;
}

// The decimal or octal number at *p (blanks first skipped); p moves past
// it.  -1 when no number is there, or when it runs into something that is
// neither a digit, a blank nor the end of the text.
int64_t TakeNumber(const char*& p, const char* end, int base) {
    while (p < end && *p == ' ') ++p;
    const char* digits = p;
    int64_t n = 0;
    while (p < end && *p >= '0' && *p < '0' + base) {
        if (n >= (int64_t{1} << 52)) return -1;
        n = n * base + (*p++ - '0');
    }
    if (p == digits || (p < end && *p != ' ' && *p != '\0')) return -1;
    return n;
}

// YMODEM's block 0: the name, a zero byte, then "size mtime mode ..." in
// decimal and octal.  An empty name ends the batch.  The name is confined to
// the target directory as every received name is.
enum NameBlock { kNamed, kBatchOver, kBadName };
NameBlock TakeNameBlock(int size) {
    const char* text = reinterpret_cast<const char*>(BlockBuffer);
    const char* end = text + size;
    if (text[0] == '\0') return kBatchOver;
    const char* p = static_cast<const char*>(memchr(text, '\0', static_cast<size_t>(size)));
    if (p == nullptr) return kBadName;
    char sent[Block::kLongSize + 1];
    memcpy(sent, text, static_cast<size_t>(p - text) + 1);
    ++p;
    // Without a size that is a number the last block's fill cannot be told
    // from data: every byte received is kept, as XMODEM keeps it.
    const int64_t announced = TakeNumber(p, end, 10);
    r.sizeKnown = announced >= 0;
    r.bytesLeft = r.sizeKnown ? announced : 0;
    const int64_t modified = r.sizeKnown ? TakeNumber(p, end, 8) : -1;
    r.modified = modified > 0 ? modified : 0;
    char directory[kFileNameSize];
    strcpy(directory, r.fileName);
    return TakeReceivedName(directory, sent, r.fileName, sizeof r.fileName) ? kNamed : kBadName;
}

void EndBatch(const char* status) {
    W::update("", r.blocksShown, static_cast<int16_t>(W::triesLimit), 0, status);
    Beep(2);
    r.result = kEndOfBatch;
    r.state = kDone;
}

// YMODEM: ask with "C" (or "G" to stream) for block 0, check it,
// acknowledge it.  A streaming sender does not wait for the ACK of the
// empty block 0 that closes its batch, so nothing sends it again when it is
// lost; lrzsz's sb even discards it itself when it exits on a pty before
// the far end has read it.  So after a file streamed whole, a sender that
// stays silent at the next request is taken to have ended the batch.
void YmodemName() {
    r.streaming = Settings.ymodemStreaming != 0;
    const uint8_t request = r.streaming ? Block::kStreamRequest : Block::kCrcRequest;
    r.crcMode = true;
    W::showProtocol(true);
    int quietRequests = 0;
    while (!Exhausted()) {
        W::update(r.fileName, r.blocksShown, TriesLeft(), 0, "Waiting for filename");
        ++W::triesUsed;
        CommPort::send(request);
        const int header = CommPort::receive(kHeaderTimeout);
        if (header == -1 && r.streamedBefore && ++quietRequests >= kQuietRequestsAfterStream) {
            EndBatch("Sender silent after its last file: batch ended");
            return;
        }
        if (header == Block::kSoh || header == Block::kStx) {
            const int size = header == Block::kStx ? Block::kLongSize : Block::kDataSize;
            const int number = CommPort::receive(kByteTimeout);
            const int complement = CommPort::receive(kByteTimeout);
            if (number == 0 && complement == 0xFF && ReceiveBlockData(true, size) == 0) {
                const NameBlock got = TakeNameBlock(size);
                if (got == kBadName) {
                    // Refused: the sender is told, instead of waiting for
                    // requests that never come.
                    GiveUp();
                    W::update("", r.blocksShown, 0, 0, "Can't create disk file");
                    CancelPeer();
                    Beep(3);
                    r.result = -1;
                    r.state = kDone;
                    return;
                }
                CommPort::send(Block::kAck);
                if (got == kBatchOver) {
                    EndBatch("All files received");
                    return;
                }
                r.state = kCreate;
                return;
            }
        }
        if (header != -1) CommPort::purge(kQuietBeforeRetry);
        W::poll();
    }
    W::update("", r.blocksShown, 0, 0, "Can't get the filename");
    CancelPeer();
    r.result = -1;
    r.state = kDone;
}

void Name() {
    if (Settings.transferMode == TransferModes::kYmodem) {
        YmodemName();
        return;
    }
    char name[kReceivedNameSize];
    bool named = false;
    while (!named && !Exhausted()) {
        W::update(r.fileName, r.blocksShown, TriesLeft(), r.bytesLeft, "Waiting for filename");
        ++W::triesUsed;
        CommPort::purge(0);
        const int answer = ReceiveBatchName(name);
        if (answer == 0) {
            named = true;
        } else if (answer == kEndOfBatch) {
            W::update("", r.blocksShown, static_cast<int16_t>(W::triesLimit), 0,
                      "All files received");
            Beep(2);
            r.result = kEndOfBatch;
            r.state = kDone;
            return;
        } else {
            W::poll();
        }
    }
    if (!named) {
        W::update("", r.blocksShown, 0, r.bytesLeft, "Can't get the filename");
        CancelPeer();
        r.result = -1;
        r.state = kDone;
        return;
    }
    strncat(r.fileName, name, kFileNameSize - 1 - strlen(r.fileName));
    r.state = kCreate;
}

// A received name always ends in a dot when it has no extension; MS-DOS
// ignores that dot, and so does this.
// An existing file of that name is kept as a backup.
int CreateTarget(char* kept) {
    char name[kFileNameSize];
    strcpy(name, r.fileName);
    const size_t length = strlen(name);
    if (length > 0 && name[length - 1] == '.') name[length - 1] = '\0';
    return CreateKeepingBackup(name, kept);
}

void Create() {
    char kept[kKeptNameSize];
    r.file = CreateTarget(kept);
    W::update(r.fileName, r.blocksShown, static_cast<int16_t>(W::triesLimit), r.bytesLeft, "");
    W::showKept(r.fileName, kept);
    if (r.file < 0) {
        GiveUp();
        // Why, when there is more to say (a place outside the drives, a directory).
        char status[80];
        const char* why = RefusalText(r.fileName);
        snprintf(status, sizeof status, "Can't create disk file%s%s", why != nullptr ? ": " : "",
                 why != nullptr ? why : "");
        W::update("", r.blocksShown, 0, r.bytesLeft, status);
        CancelPeer();
        Beep(3);
        r.result = -1;
        r.state = kDone;
        return;
    }
    W::triesLimit = 20;
    // YMODEM's block 0 gave the size: the fill of the last block is not written.
    const bool ymodem = Settings.transferMode == TransferModes::kYmodem && r.batch;
    r.statistics = ymodem && r.sizeKnown;
    W::triesUsed = 0;
    r.blocksShown = 0;
    r.blockNumber = 0;
    r.crcMode = Settings.useCrc != 0 || ymodem;
    r.response = r.streaming ? Block::kStreamRequest : r.crcMode ? Block::kCrcRequest : Block::kNak;
    r.responded = false;
    r.state = kCycles;
}

// The statistics block's size is unsigned.
uint32_t Little32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Block 0 with SYN ahead of the first data block: the file's size and date.
// Returns false when the file cannot fit and the transfer must end.
bool TakeStatistics() {
    const int number = CommPort::receive(kByteTimeout);
    const int complement = CommPort::receive(kByteTimeout);
    r.crcMode = false;
    if (number == 0 && complement == 0xFF && ReceiveBlockData(false) == 0) {
        r.response = Block::kAck;
        W::triesUsed = 0;
        r.bytesLeft = Little32(BlockBuffer + Statistics::kSize);
        // The announced size is the sender's to choose, up to 2^32 - 1: the
        // rounding up must not overflow, or a huge file would seem to fit.
        const int64_t cluster = FreeSpace.bytesPerCluster == 0 ? 65536 : FreeSpace.bytesPerCluster;
        const int64_t needed = (r.bytesLeft + cluster - 1) / cluster;
        if (needed > FreeSpace.freeClusters) {
            W::triesUsed = W::triesLimit;
            W::update("", 0, 0, r.bytesLeft, "Not enough disk space for this file");
            GiveUp();
            r.crcMode = Settings.useCrc != 0;
            return false;
        }
        memcpy(r.stamp, BlockBuffer + Statistics::kTime, sizeof r.stamp);
        r.statistics = true;
    }
    r.crcMode = Settings.useCrc != 0;
    return true;
}

// Stores the accepted block; false when the disk took less than asked.
bool WriteBlock(int size) {
    int64_t count = size;
    if (r.statistics) {
        if (r.bytesLeft < count) count = r.bytesLeft;
        r.bytesLeft -= count;
    }
    if (count <= 0) return true;
    return Dos::write(r.file, BlockBuffer, static_cast<unsigned>(count)) == count;
}

// The ACK of a block that was taken goes out as soon as the block is on
// disk, ahead of the keyboard look that ends the cycle, so that the sender's
// next block is already on its way while the keyboard is looked at.  It is
// still the one byte of the next cycle.
void Acknowledge() {
    r.response = Block::kAck;
    if (!r.streaming) CommPort::send(Block::kAck);
    r.responded = true;
}

// Streaming: the file fails, and the sender is told to stop (Finish).
void EndStream(const char* status) {
    GiveUp();
    W::update("", r.blocksShown, 0, r.bytesLeft, status);
    r.state = kFinish;
}

// A data block after its SOH (128 bytes) or STX (1,024 bytes, taken in
// every mode, mixed with 128-byte ones as senders since XMODEM-1K use them).
// Returns false when the disk is full.
bool TakeDataBlock(int size) {
    const int number = CommPort::receive(kByteTimeout);
    const int complement = CommPort::receive(kByteTimeout);
    if (number + complement != 255) {
        Show("header error");
        return true;
    }
    if (ReceiveBlockData(r.crcMode, size) != 0) {
        Show(r.crcMode ? "CRC error" : "checksum error");
        return true;
    }
    if (number == static_cast<int>((r.blockNumber + 1) & 0xFF)) {
        W::triesUsed = 0;
        W::triesLimit = 10;
        ++r.blocksShown;
        ++r.blockNumber;
        if (!WriteBlock(size)) {
            W::triesUsed = W::triesLimit;
            W::update("", r.blocksShown, 0, r.bytesLeft, "Disk full");
            return false;
        }
        Acknowledge();
    } else if (number == static_cast<int>(r.blockNumber & 0xFF)) {
        // The sender missed our ACK: confirm again, write nothing.
        Show("duplicate block");
        if (r.streaming) return true;
        W::triesUsed = 0;
        W::triesLimit = 10;
        Acknowledge();
    } else if (r.statistics) {
        W::update("", r.blocksShown, static_cast<int16_t>(W::triesLimit), r.bytesLeft,
                  "block sync error");
    }
    return true;
}

// An EOT is the end of the file only when nothing follows it at once: a
// damaged block whose first byte reads as EOT goes on with its other bytes.
bool EndIsReal() {
    if (CommPort::receive(kNoiseQuiet) == -1) return true;
    Show("header error");
    return false;
}

void Cycle() {
    Show("awaiting data block");
    if (r.blockNumber == 0) W::showProtocol(r.crcMode);
    ++W::triesUsed;
    if (!r.responded) CommPort::send(r.response);
    r.responded = false;
    const bool askCrc =
        Settings.useCrc != 0 || (Settings.transferMode == TransferModes::kYmodem && r.batch);
    r.response = r.blockNumber == 0 && askCrc ? Block::kCrcRequest : Block::kNak;
    if (r.streaming && r.blockNumber == 0) r.response = Block::kStreamRequest;
    r.header = CommPort::receive(kHeaderTimeout);
    if (r.header == Block::kSyn && r.blockNumber == 0) {
        if (!TakeStatistics()) {
            r.state = kFinish;
            return;
        }
    } else if (r.header == Block::kSoh || r.header == Block::kStx) {
        if (!TakeDataBlock(r.header == Block::kStx ? Block::kLongSize : Block::kDataSize)) {
            r.state = kFinish;
            return;
        }
    }
    const bool data = r.header == Block::kSoh || r.header == Block::kStx;
    if (r.header == Block::kEot && !EndIsReal()) r.header = 0;
    if (!data && r.header != Block::kEot) CommPort::purge(kNoiseQuiet);
    if (r.bytesLeft != 0 && r.header == Block::kEot) {
        W::update("", r.blocksShown, TriesLeft(), 0, "Early End of File, Ignored");
        r.header = 0;
    }
    // While streaming, only silence before the first data block is asked
    // again; every other fault ends the transfer.
    if (r.streaming && W::triesUsed != 0 && r.header != Block::kEot &&
        (r.blockNumber != 0 || r.header != -1)) {
        EndStream("Streaming error, transfer ended");
        return;
    }
    W::poll();
    // The second of quiet is for a retry; a clean end of file is answered
    // at once.
    if (W::triesUsed != 0 && r.header != Block::kEot) CommPort::purge(kQuietBeforeRetry);
    if (r.header == Block::kEot || Exhausted()) r.state = kFinish;
}

void Finish() {
    if (Settings.transferMode == TransferModes::kYmodem && r.batch) {
        if (r.modified > 0) Dos::setFileSeconds(r.file, r.modified);
    } else if (r.statistics) {
        const auto time = static_cast<uint16_t>(r.stamp[0] | r.stamp[1] << 8);
        const auto date = static_cast<uint16_t>(r.stamp[2] | r.stamp[3] << 8);
        Dos::setFileTime(r.file, time, date);
    }
    Dos::close(r.file);
    // The ACK of EOT goes out only once the file is stamped and closed.
    if (r.header == Block::kEot && !Exhausted()) {
        CommPort::send(Block::kAck);
        W::update("", r.blocksShown, TriesLeft(), 0, "Transfer complete");
        Beep(1);
        r.result = 0;
    } else {
        // Whatever ended the file, the sender is told, so that it stops
        // instead of sending into a receiver that is gone.
        CancelPeer();
        Beep(3);
        r.result = -1;
    }
    r.state = kDone;
}

}  // namespace

int16_t ReceiveOneFile(const char* target, bool batch) {
    r.batch = batch;
    r.streaming = false;
    r.file = -1;
    r.result = -1;
    r.state = kStart;
    while (r.state != kDone) {
        switch (r.state) {
            case kStart: Start(target); break;
            case kName: Name(); break;
            case kCreate: Create(); break;
            case kCycles: Cycle(); break;
            case kFinish: Finish(); break;
            case kDone: break;
        }
    }
    r.streamedBefore = r.result == 0 && r.streaming;
    return r.result;
}
