// ZMODEM: the transfer record, the two engines, the t and r commands, and
// the start that the terminal loop sees coming from the remote.
#pragma once
#include <cstdint>

#include "ui/prompts.h"

constexpr int kZmodemNameSize = 160;

struct ZmodemTransferRecord {
    char state;
    char directory[kZmodemNameSize];  // where received files go ("" current)
    char fileName[kZmodemNameSize];   // the disk name of the file in hand
    int file;                         // its handle, -1 when none
    uint32_t offset;                  // bytes of it on disk, or sent
    int64_t size;                     // announced or real size, -1 unknown
    int64_t modified;                 // seconds since 1970, 0 unknown
    bool crc32;                       // the check of the frames in hand
    uint16_t files;                   // files finished
    uint16_t failed;                  // files given up or skipped
    int16_t result;                   // 0 all done, -1 failed or cancelled
    // The sender's file words, and where the next file comes from.
    char words[kAnswerLength + 1];
    const char* word;
    int match;
};
extern ZmodemTransferRecord ZmodemTransfer;

// The engines; both run with the transfer window open.  0 or -1.
int16_t ZmodemReceive(const char* directory);
int16_t ZmodemSend(const char* words);

// The next file of ZmodemTransfer.words into fileName and size; false at
// the end of the words.
bool ZmodemNextFile();

// The t and r commands in ZMODEM mode.
void SendZmodemFiles();
void ReceiveZmodemFiles();

namespace ZmodemStart {
// Looks at one byte the terminal shows: 'R' once a sender's ZRQINIT header
// has come (the remote runs sz), 'S' for a receiver's ZRINIT (rz), else 0.
char watch(uint8_t byte);
// watch for each of count bytes in turn, up to the first that starts: the
// bytes looked at, and that byte's answer in *start (0 when none started).
int watchRun(const uint8_t* bytes, int count, char* start);
// Receives at once, or asks for the files and sends.
void run(char kind);
// A session has ended: what the peer still sends of it starts nothing.
void settle();
}  // namespace ZmodemStart
