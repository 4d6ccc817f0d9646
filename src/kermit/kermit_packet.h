// KERMIT packets on the communication port: the transfer record with the
// negotiated link parameters, framing with the one-character checksum, the
// send-init parameter field, and the one open file of a transfer.
#pragma once
#include <cstdint>

constexpr int kKermitMaxData = 94;       // data characters a packet may carry
constexpr int kKermitNameLength = 79;    // longest path kept in fileName
constexpr uint8_t kKermitGiveUp = 0x7F;  // state letter of the give-up state

// tochar, unchar and ctl of the protocol.
constexpr uint8_t ToChar(int x) { return static_cast<uint8_t>(x + 32); }
constexpr int UnChar(uint8_t c) { return c - 32; }
constexpr uint8_t Ctl(int c) { return static_cast<uint8_t>(c ^ 64); }

struct KermitTransferRecord {
    uint8_t state;
    int16_t seq;
    uint16_t packetCount;
    int16_t peerMaxLength;
    int16_t padCount;
    uint8_t padChar;
    uint8_t eol;
    uint8_t ctlQuote;
    uint16_t binQuote;
    bool binQuoting;
    uint16_t repeatPrefix;
    bool repeating;
    int16_t repeatCount;
    int16_t fillLimit;
    uint8_t checksum;
    uint8_t outData[kKermitMaxData + 1];
    uint16_t outLength;
    uint8_t inData[kKermitMaxData + 1];
    char message[160];
    char fileName[kKermitNameLength + 1];
    // Room for a whole answer line: a word of the send list, or the prefix
    // of the receive answer.
    char fileSpec[81];
    int listCursor;
    uint16_t matchCount;
    int32_t remaining;
    int16_t current;
    int16_t lookahead;
    uint16_t consumed;
};

struct KermitFileRecord {
    uint16_t handle;  // 0: no file open
    uint8_t buffer[512];
    int16_t position;
    int16_t count;
    // A read or write of the file failed; the transfer cannot succeed.
    bool failed;
};

extern KermitTransferRecord KermitTransfer;
extern KermitFileRecord KermitFile;

void ResetKermitTransfer();
void SendPacket(uint8_t type, int seq, int length, const uint8_t* data);
// The TYPE of a good packet, or 0 when none was read.
uint8_t ReadPacket(int* length, int* seq, uint8_t* data);
int BuildInitParams(uint8_t* data);
void AdoptInitParams(const uint8_t* data, int length);
void ShowKermitLabels();

inline int NextSeq(int n) { return (n + 1) % 64; }
inline int PreviousSeq(int n) { return n == 0 ? 63 : n - 1; }

// message = the text of the error packet just read, as "Remote: \"...\"".
void TakeRemoteMessage();

// Closes the open file, if any (handle back to 0).
void CloseKermitFile();
