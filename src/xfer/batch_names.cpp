// Batch names: the 11-character name form, both sides of the MODEM7 name
// handshake with its checksum, the end of a batch, the statistics block.
#include "xfer/batch_names.h"

#include <cstring>

#include "core/settings.h"
#include "files/file_names.h"
#include "machine/comm_port.h"
#include "platform/dos.h"
#include "xfer/block_format.h"

namespace {

constexpr uint16_t kOneSecond = 100;
constexpr uint16_t kTwoSeconds = 200;
constexpr int kNameEnd = 8;
constexpr int kLongestExchange = 12;

char ToUpper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; }

void PutLittle16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// The file-name character rule: a received name can name a file only
// inside the directory the user chose, so no separator, drive colon,
// option character or control byte survives.
char MapNameChar(uint8_t byte) {
    const char ch = static_cast<char>(byte & 0x7F);
    if (ch == Dos::switchChar() || ch == '\\' || ch == '/' || ch == ':' || ch < 0x20 ||
        ch > 0x7E) {
        return '$';
    }
    return ToUpper(ch);
}

const char* NamePart(const char* path) {
    const char* part = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == ':' || IsPathSeparator(static_cast<unsigned char>(*p))) part = p + 1;
    }
    return part;
}

void ToBatchName(const char* name, char* form) {
    memset(form, ' ', kBatchNameLength);
    const char* next = name;
    int p = 0;
    while (p < kBatchNameLength) {
        if (*next == '\0') {
            ++p;
            continue;
        }
        const char ch = *next++;
        if (ch == '.') {
            p = kNameEnd;
            continue;
        }
        form[p++] = ToUpper(ch);
    }
}

void FromBatchName(const char* form, char* name) {
    int out = 0;
    for (int p = 0; p < kNameEnd; ++p) {
        const char ch = MapNameChar(static_cast<uint8_t>(form[p]));
        if (ch != ' ') name[out++] = ch;
    }
    name[out++] = '.';
    for (int p = kNameEnd; p < kBatchNameLength; ++p) {
        const char ch = MapNameChar(static_cast<uint8_t>(form[p]));
        if (ch == ' ') break;
        name[out++] = ch;
    }
    name[out] = '\0';
}

int SendBatchName(const char* name) {
    char form[kBatchNameLength];
    ToBatchName(name, form);
    // Line noise ahead of the receiver's NAK is skipped.
    for (;;) {
        const int byte = CommPort::receive(kOneSecond);
        if (byte < 0) return -1;
        if (byte == Block::kNak) break;
    }
    uint16_t sum = 0;
    CommPort::send(Block::kAck);
    bool echoed = true;
    for (int i = 0; i < kBatchNameLength && echoed; ++i) {
        const auto ch = static_cast<uint8_t>(form[i]);
        sum = static_cast<uint16_t>(sum + ch);
        CommPort::send(ch);
        echoed = CommPort::receive(kOneSecond) == Block::kAck;
    }
    if (echoed) {
        CommPort::send(Block::kSub);
        sum = static_cast<uint16_t>(sum + Block::kSub);
        if (CommPort::receive(kOneSecond) == (sum & 0xFF)) {
            CommPort::send(Block::kAck);
            return 0;
        }
    }
    CommPort::send(Block::kRefuse);
    return -1;
}

int ReceiveBatchName(char* name) {
    char form[kBatchNameLength];
    memset(form, ' ', sizeof form);
    CommPort::send(Block::kNak);
    const int first = CommPort::receive(kTwoSeconds);
    if (first != Block::kAck) {
        // A NUL from the line is a failed attempt, never a name.
        return first == 0 ? -1 : first;
    }
    uint16_t sum = 0;
    for (int i = 0; i < kLongestExchange; ++i) {
        const int byte = CommPort::receive(kOneSecond);
        if (byte < 0 || byte == Block::kRefuse) return -1;
        sum = static_cast<uint16_t>(sum + byte);
        if (i == 0 && (byte == Block::kSoh || byte == Block::kEot)) return byte;
        if (byte == Block::kSub) {
            CommPort::send(static_cast<uint8_t>(sum & 0xFF));
            if (CommPort::receive(kOneSecond) != Block::kAck) return -1;
            FromBatchName(form, name);
            return 0;
        }
        if (i < kBatchNameLength) form[i] = static_cast<char>(byte);
        CommPort::send(Block::kAck);
    }
    return -1;
}

void EndBatch() {
    bool asked = false;
    for (;;) {
        const int byte = CommPort::receive(kOneSecond);
        if (byte < 0) break;
        if (byte == Block::kNak) {
            asked = true;
            break;
        }
    }
    if (asked) {
        CommPort::send(Block::kAck);
        CommPort::send(Block::kEot);
    }
    CommPort::send(Block::kEot);
}

void BuildStatistics(uint32_t size, int file, const char* name) {
    memset(BlockBuffer, 0, sizeof BlockBuffer);
    BlockBuffer[Statistics::kLevel] = Statistics::kFormatLevel;
    for (int i = 0; i < 4; ++i) BlockBuffer[Statistics::kSize + i] = static_cast<uint8_t>(size >> (8 * i));
    uint16_t time = 0;
    uint16_t date = 0;
    Dos::getFileTime(file, &time, &date);
    PutLittle16(BlockBuffer + Statistics::kTime, time);
    PutLittle16(BlockBuffer + Statistics::kDate, date);
    // A long host name is cut to fit its terminated field.
    strncpy(reinterpret_cast<char*>(BlockBuffer + Statistics::kName), NamePart(name),
            Statistics::kNameField - 1);
    BlockBuffer[Statistics::kCheck] = Settings.useCrc != 0 ? 1 : 0;
}
