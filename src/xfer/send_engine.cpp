// The block send engine: Start, Name (batch only), Start request,
// Statistics (SOLVAR), Data, End of file and Result.
#include "xfer/send_engine.h"

#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "machine/comm_port.h"
#include "platform/dos.h"
#include "ui/transfer_modes.h"
#include "ui/transfer_window.h"
#include "xfer/batch_names.h"
#include "xfer/block_format.h"

bool offerStatistics = false;

namespace {

namespace W = TransferWindow;

constexpr uint16_t kStartTimeout = 200;
constexpr uint16_t kStatisticsTimeout = 700;
constexpr uint16_t kAnswerTimeout = 100;
constexpr int kAnswerWaits = 100;
constexpr uint16_t kEndTimeout = 1000;
constexpr int kEndTries = 5;
constexpr int kStatisticsTries = 3;
// The most the statistics block's 32 bits hold, and the directory's figure
// for that size and every larger one.
constexpr int64_t kMostAnnounced = 0xFFFFFFFF;

enum State : char {
    kStart = 'S',
    kName = 'N',
    kRequest = 'R',
    kStatistics = 'T',
    kData = 'D',
    kEnd = 'E',
    kResult = 'Z',
    kDone = 'X',
};

struct SendEngine {
    State state;
    const char* path;
    bool batch;
    int64_t size;
    int file;
    // Counts of the whole file; the wire carries the number modulo 256.
    uint32_t blockNumber;
    uint32_t blocksShown;
    bool crcMode;
    int blockSize;  // 128, or 1,024 with the 1K choice
    int64_t bytesSent;
    // YMODEM-g: the receiver asked with "G"; blocks go out without waiting
    // for an ACK, and a cancel from the receiver ends the file.
    bool streaming;
    bool asked;  // the request for the data came already (a "G" after block 0)
    int cancels;  // CAN bytes in a row; two end a streamed file
    uint16_t statisticsTries;
    int16_t result;
};
SendEngine s;

int16_t TriesLeft() { return static_cast<int16_t>(W::triesLimit - W::triesUsed); }
bool Exhausted() { return W::triesUsed >= W::triesLimit; }

void Fail(const char* status) {
    W::update("", s.blocksShown, 0, s.size, status);
    Beep(3);
    Dos::close(s.file);
    s.result = -1;
    s.state = kDone;
}

// Ends the file without a message or a bell: the user gave up.  The
// receiver is told.
void Abandon() {
    CancelPeer();
    Dos::close(s.file);
    s.result = -1;
    s.state = kDone;
}

void Start() {
    s.blocksShown = 0;
    s.file = Dos::open(s.path, Dos::kRead);
    W::update(s.path, s.blocksShown, static_cast<int16_t>(W::triesLimit), s.size, "");
    if (s.file < 0) {
        W::triesUsed = static_cast<uint16_t>(W::triesLimit + 1);
        W::update(s.path, s.blocksShown, 0, s.size, "Can't find the file");
        Beep(3);
        s.result = -1;
        s.state = kDone;
        return;
    }
    // The directory stops at 4 GiB - 1: the file itself tells its size
    // (YMODEM's block 0 carries any size in decimal).
    if (s.size >= kMostAnnounced) {
        const long end = Dos::seekEnd(s.file);
        if (end >= 0) s.size = end;
        Dos::seek(s.file, 0);
    }
    // The statistics block holds 32 bits of size; a larger file is refused
    // before its name goes out, rather than announced with a wrong size.
    if (offerStatistics && s.size > kMostAnnounced) {
        W::triesUsed = static_cast<uint16_t>(W::triesLimit + 1);
        Fail("File too large for the statistics block");
        return;
    }
    s.crcMode = Settings.useCrc != 0;
    W::showProtocol(s.crcMode);
    W::triesUsed = 0;
    W::triesLimit = 20;
    s.state = s.batch ? kName : kRequest;
}

constexpr uint16_t kNameAnswerTimeout = 1000;
constexpr uint16_t kDataRequestWait = 50;
// A request the terminal received this long ago or less, with nothing
// after it, still waits for its answer.
constexpr int32_t kFreshRequest = 60000;

// A receiver started before the command (rx or rb typed at the remote)
// asks at once, while this program is still the terminal; it asks again
// only after its own timeout.  So a request that was the last byte
// received, not long ago, is taken as the first request.  -1 when there
// is none; either way the byte is not taken twice.
int WaitingRequest() {
    const int byte = ReceiveRing::lastReceived();
    const bool ymodem = Settings.transferMode == TransferModes::kYmodem && s.batch;
    const bool request = byte == Block::kCrcRequest ||
                         (ymodem ? byte == Block::kStreamRequest : byte == Block::kNak);
    const bool waiting = request && CommPort::quietTime.load() < kFreshRequest;
    ReceiveRing::forget(waiting);
    return waiting ? byte : -1;
}
// As many tries as a data block has: on a noisy line the closing block can
// come damaged several times running, and a receiver never given it waits on.
constexpr int kEndBatchTries = 10;
constexpr uint16_t kEndBatchTimeout = 300;

// YMODEM's block 0: the name, a zero byte, then the size in decimal, the
// modification time in octal seconds since 1970 and the mode in octal.  A
// name too long for 128 bytes goes in a 1,024-byte block.  Returns the
// block's header.  No name at all makes the empty block that ends a batch.
uint8_t BuildNameBlock(const char* name, int64_t size, int64_t modified) {
    memset(BlockBuffer, 0, sizeof BlockBuffer);
    if (name == nullptr) return Block::kSoh;
    const size_t length = strnlen(name, Block::kLongSize - 40);
    memcpy(BlockBuffer, name, length);
    char* rest = reinterpret_cast<char*>(BlockBuffer) + length + 1;
    snprintf(rest, 40, "%lld %llo 100644", static_cast<long long>(size),
             static_cast<unsigned long long>(modified > 0 ? modified : 0));
    return length + 1 + strlen(rest) < Block::kDataSize ? Block::kSoh : Block::kStx;
}

// YMODEM: block 0 goes out at each "C" until it is acknowledged.  The
// receiver then asks again with "C" for the data.  A receiver asking with
// "G" streams: it need not acknowledge block 0, its next "G" asks for the
// data at once.
bool SendNameBlock(uint8_t header, const char* status) {
    int waiting = WaitingRequest();
    while (!Exhausted()) {
        W::update("", s.blocksShown, TriesLeft(), s.size, status);
        ++W::triesUsed;
        const int request = waiting != -1 ? waiting : CommPort::receive(kStartTimeout);
        waiting = -1;
        if (request == Block::kCrcRequest || request == Block::kStreamRequest) {
            s.streaming = request == Block::kStreamRequest;
            SendBlock(header, 0, BlockBuffer, true);
            const int answer = CommPort::receive(kNameAnswerTimeout);
            if (answer == Block::kAck) return true;
            if (s.streaming && answer == Block::kStreamRequest) {
                s.asked = true;
                return true;
            }
        }
        W::poll();
    }
    return false;
}

void YmodemName() {
    const uint8_t header = BuildNameBlock(NamePart(s.path), s.size, Dos::getFileSeconds(s.file));
    if (SendNameBlock(header, "sending filename")) {
        s.state = kRequest;
        return;
    }
    Fail("Can't send filename");
}

void Name() {
    if (Settings.transferMode == TransferModes::kYmodem) {
        YmodemName();
        return;
    }
    // A MODEM7 receiver's NAK that the terminal saw asked for the name, not
    // for the data that follows it.
    ReceiveRing::forget(false);
    while (!Exhausted()) {
        W::update("", s.blocksShown, TriesLeft(), s.size, "sending filename");
        ++W::triesUsed;
        if (SendBatchName(NamePart(s.path)) == 0) {
            s.state = kRequest;
            return;
        }
        W::poll();
    }
    Fail("Can't send filename");
}

// The receiver's NAK or "C" decides the check, and it stays in force.
void Request() {
    W::triesUsed = 0;
    W::triesLimit = 20;
    bool asked = s.asked;
    if (asked) Settings.useCrc = 1;
    int waiting = asked ? -1 : WaitingRequest();
    // YMODEM: the receiver acknowledged block 0 and is ready for the data.
    // One that does not ask again (U-Boot's loady waits for the data and
    // asks only after timeouts of its own, some four seconds) gets it after
    // a moment of silence, with CRC-16 as block 0 had.
    const bool named = Settings.transferMode == TransferModes::kYmodem && s.batch;
    while (!asked && !Exhausted()) {
        W::update(s.path, s.blocksShown, TriesLeft(), s.size, "Waiting for the receiver");
        ++W::triesUsed;
        const bool first = W::triesUsed == 1;
        const int byte = waiting != -1 ? waiting
                                       : CommPort::receive(named && first ? kDataRequestWait : kStartTimeout);
        waiting = -1;
        if (byte == -1 && named && first) {
            Settings.useCrc = 1;
            asked = true;
        } else if (byte == Block::kNak) {
            Settings.useCrc = 0;
            asked = true;
        } else if (byte == Block::kCrcRequest) {
            Settings.useCrc = 1;
            asked = true;
        } else if (byte == Block::kStreamRequest && Settings.transferMode == TransferModes::kYmodem &&
                   s.batch) {
            Settings.useCrc = 1;
            s.streaming = true;
            asked = true;
        } else {
            W::poll();
        }
    }
    if (!asked) {
        Fail("No response from the receiver");
        return;
    }
    s.crcMode = Settings.useCrc != 0;
    s.state = offerStatistics ? kStatistics : kData;
}

void SendStatistics() {
    BuildStatistics(static_cast<uint32_t>(s.size), s.file, s.path);
    s.statisticsTries = 0;
    W::triesLimit = 10;
    W::triesUsed = 0;
    do {
        offerStatistics = false;
        W::update(s.path, s.blocksShown, static_cast<int16_t>(W::triesLimit - s.statisticsTries),
                  s.size, "sending file statistics");
        ++s.statisticsTries;
        SendBlock(Block::kSyn, 0, BlockBuffer, false);
        if (CommPort::receive(kStatisticsTimeout) == Block::kAck) {
            offerStatistics = true;
            break;
        }
        W::poll();
    } while (s.statisticsTries < kStatisticsTries && !Exhausted());
    if (Exhausted()) {
        Abandon();
        return;
    }
    s.state = kData;
}

// The answer to a block: ACK, NAK, or -1 after 100 waits.  Every other
// byte, a further "C" included, uses up one wait.  One exception: a "C"
// that comes after a silent wait while the first block is awaited is the
// receiver asking again because it never got that block (rx clears its
// input just after asking, and can clear the block away); it counts as a
// NAK.  A "C" that was on its way before the block went out comes at once
// and is still ignored.
int AwaitAnswer() {
    const bool firstBlock = s.blockNumber == 1 && s.blocksShown == 0 && s.crcMode;
    bool silence = false;
    for (int wait = 0; wait < kAnswerWaits; ++wait) {
        W::poll();
        if (Exhausted()) return -1;
        const int byte = CommPort::receive(kAnswerTimeout);
        if (byte == Block::kAck || byte == Block::kNak) return byte;
        if (byte == Block::kCrcRequest && firstBlock && silence) return Block::kNak;
        if (byte == -1) silence = true;
    }
    return -1;
}

// Streaming: the block goes out once, and only a cancel from the receiver
// (or the user's) stops the file; whatever else comes back is dropped.
bool StreamDataBlock() {
    W::update("", s.blocksShown, TriesLeft(), s.size - s.bytesSent, "sending data block");
    const uint8_t header = s.blockSize == Block::kLongSize ? Block::kStx : Block::kSoh;
    SendBlock(header, static_cast<uint16_t>(s.blockNumber & 0xFF), BlockBuffer, true);
    ++s.blockNumber;
    ++s.blocksShown;
    int byte;
    while ((byte = CommPort::receive(0)) != -1) {
        s.cancels = byte == Block::kCan ? s.cancels + 1 : 0;
        if (s.cancels >= 2) return false;
    }
    W::poll();
    return !Exhausted();
}

// Sends BlockBuffer until it is acknowledged; false when the user gave up
// while an answer was awaited.
bool SendDataBlock() {
    if (s.streaming) return StreamDataBlock();
    while (!Exhausted()) {
        W::update("", s.blocksShown, TriesLeft(), s.size - s.bytesSent, "sending data block");
        const uint8_t header = s.blockSize == Block::kLongSize ? Block::kStx : Block::kSoh;
        SendBlock(header, static_cast<uint16_t>(s.blockNumber & 0xFF), BlockBuffer, s.crcMode);
        const int answer = AwaitAnswer();
        if (Exhausted()) return false;
        if (answer == Block::kAck) {
            W::triesUsed = 0;
            W::triesLimit = 10;
            ++s.blockNumber;
            ++s.blocksShown;
            W::poll();
            return true;
        }
        if (answer == Block::kNak) {
            ++W::triesUsed;
            W::poll();
        } else {
            // Silence costs every try at once and leads to "Keep trying?".
            W::triesUsed = W::triesLimit;
            W::poll();
            CommPort::purge(0);
        }
    }
    return true;
}

void Data() {
    W::showProtocol(s.crcMode);
    s.blockNumber = 1;
    W::triesUsed = 0;
    W::triesLimit = 20;
    s.bytesSent = 0;
    while (!Exhausted()) {
        // A read error counts as the end of the data.
        // 1,024-byte blocks while a whole one is left, then 128-byte ones,
        // so that the fill stays short; only with CRC-16, as receivers expect.
        const bool longBlock = Settings.use1K != 0 && s.crcMode && s.size - s.bytesSent >= Block::kLongSize;
        s.blockSize = longBlock ? Block::kLongSize : Block::kDataSize;
        const int count = Dos::read(s.file, BlockBuffer, static_cast<unsigned>(s.blockSize));
        if (count <= 0) break;
        for (int i = count; i < s.blockSize; ++i) BlockBuffer[i] = Block::kSub;
        s.bytesSent += count;
        if (!SendDataBlock()) {
            if (s.cancels >= 2) {
                W::triesUsed = static_cast<uint16_t>(W::triesLimit + 1);
                Fail("File transfer aborted");
                return;
            }
            Abandon();
            return;
        }
    }
    Dos::close(s.file);
    s.state = W::triesUsed == 0 ? kEnd : kResult;
}

// An end of file that is never acknowledged does not fail the transfer.
void End() {
    for (int i = 0; i < kEndTries && !Exhausted(); ++i) {
        W::update("", s.blocksShown, TriesLeft(), s.size - s.bytesSent, "sending end of file");
        CommPort::send(Block::kEot);
        if (CommPort::receive(kEndTimeout) == Block::kAck) break;
        W::poll();
    }
    W::triesUsed = 0;
    s.state = kResult;
}

void Result() {
    if (W::triesUsed != 0) {
        W::triesUsed = static_cast<uint16_t>(W::triesLimit + 1);
        W::update("", s.blocksShown, 0, s.size - s.bytesSent, "File transfer aborted");
        CancelPeer();
        Beep(3);
        s.result = -1;
    } else {
        W::update("", s.blocksShown, TriesLeft(), s.size - s.bytesSent, "file transfer complete");
        Beep(1);
        s.result = 0;
    }
    s.state = kDone;
}

}  // namespace

// Like the end of a file, an end of batch that is never acknowledged does
// not fail the batch: a receiver such as rb often destroys its last ACK as it
// exits.  Silence after the empty block has gone out ends the wait.  A
// request in answer to the block asks for it again: it came damaged.
void EndYmodemBatch() {
    BuildNameBlock(nullptr, 0, 0);
    bool sent = false;
    int byte = -1;
    for (int i = 0; i < kEndBatchTries; ++i) {
        const bool asked = byte == Block::kCrcRequest || byte == Block::kStreamRequest;
        if (!asked) byte = CommPort::receive(kEndBatchTimeout);
        if (byte == -1 && sent) return;
        if (byte != Block::kCrcRequest && byte != Block::kStreamRequest) continue;
        SendBlock(Block::kSoh, 0, BlockBuffer, true);
        sent = true;
        byte = CommPort::receive(kEndBatchTimeout);
        if (byte == Block::kAck) return;
    }
}

int16_t SendOneFile(const char* path, bool batch, int64_t size) {
    s.path = path;
    s.batch = batch;
    s.size = size;
    s.file = -1;
    s.result = -1;
    s.streaming = false;
    s.asked = false;
    s.cancels = 0;
    s.state = kStart;
    while (s.state != kDone) {
        switch (s.state) {
            case kStart: Start(); break;
            case kName: Name(); break;
            case kRequest: Request(); break;
            case kStatistics: SendStatistics(); break;
            case kData: Data(); break;
            case kEnd: End(); break;
            case kResult: Result(); break;
            case kDone: break;
        }
    }
    return s.result;
}
