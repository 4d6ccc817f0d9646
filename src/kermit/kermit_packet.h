// KERMIT packets on the communication port: the transfer record with the
// negotiated link parameters, framing (classic and extended-length packets,
// block checks 1, 2 and 3), the send-init parameter field with its
// capabilities, and the one open file of a transfer.
#pragma once
#include <cstdint>

constexpr int kKermitMaxData = 94;       // data characters of a classic packet
constexpr int kKermitMaxLong = 9024;     // longest extended-length packet
constexpr int kKermitMaxWindow = 31;     // sliding-window slots
constexpr int kKermitBuffer = kKermitMaxLong + 1;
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
    uint8_t outData[kKermitBuffer];
    uint16_t outLength;
    uint8_t inData[kKermitBuffer];
    char message[160];
    char fileName[kKermitNameLength + 1];
    // Room for a whole answer line: a word of the send list, or the prefix
    // of the receive answer.
    char fileSpec[81];
    int listCursor;
    uint16_t matchCount;
    int64_t remaining;
    int16_t current;
    int16_t lookahead;
    uint16_t consumed;

    // Beyond the classic exchange: what the peer's send-init field offered,
    // and what both sides agreed.  After a reset everything is classic.
    bool peerKnown;          // the peer's field has been adopted
    uint8_t peerCheck;       // its CHKT, 1 to 3 (1 when absent or unknown)
    uint8_t peerCapas;       // its first capability byte, untransformed
    uint8_t peerWindow;      // its WINDO, 1 when absent
    uint16_t peerLongLength; // its MAXLX1/MAXLX2, 500 when absent
    bool peerStreams;        // its WHATAMI says it can stream
    uint8_t blockCheck;      // block check of every packet but S and its answer
    uint8_t agreedCheck;     // in force once the send-init exchange is done
    uint8_t windowSize;      // 1 = stop and wait
    bool longPackets;        // extended-length packets may be sent and read
    bool streaming;          // data packets go out without acknowledgements
    bool attributes;         // attribute packets are exchanged
    uint16_t sendLimit;      // longest packet the peer takes (in LEN's terms)
    uint16_t packetLength;   // the length used now: shrinks on damage, grows back
    // The line's real speed in bytes per second, measured from the packets
    // and answers it carried; 0 until measured.
    uint32_t lineRate;
    // Receiving a window of long packets: the last acknowledgement goes out
    // again every second while a packet comes in, since a sender that hears
    // nothing for as long as a long packet takes on a slow line times out
    // and sends again into the same slow line.
    bool keepAlive;
    // Beyond the classic link on an eight-bit line, only the control
    // characters that lines, modems and terminal servers are known to act
    // on are prefixed; the others go as they are (fewer characters to carry).
    bool bareControls;
    // Attributes of the file being received.
    bool dateKnown;
    uint16_t fileTime;
    uint16_t fileDate;
    bool refused;            // this side refused the file in its attribute answer
    bool refusedAny;         // some file of the batch was refused
};

struct KermitFileRecord {
    uint16_t handle;  // 0: no file open
    uint8_t buffer[512];
    int16_t position;
    int16_t count;
    uint64_t written;  // bytes decoded for the file (a text file's CRs dropped included)
    // The sender marked the file as text: its CR LF line ends are stored as
    // LF, this system's convention.  A CR waits for the byte after it.
    bool text;
    bool heldCr;
    // A read or write of the file failed; the transfer cannot succeed.
    bool failed;
};

// The window: packets sent and not yet acknowledged, or received out of
// order, one slot for each sequence number modulo 32 (a window holds 31 at
// most, so no two of its numbers share a slot).
constexpr int kKermitSlots = 32;
struct KermitSlot {
    bool used;
    bool acked;
    uint8_t type;
    int16_t seq;
    uint16_t length;
    uint16_t sends;
    int32_t sentAt;  // TickClock::uptime when it first went out
    uint16_t bytes;  // bytes of the file the packet carries
};
extern KermitSlot KermitSlots[kKermitSlots];
extern uint8_t KermitSlotData[kKermitSlots][kKermitBuffer];
inline int SlotOf(int seq) { return seq & (kKermitSlots - 1); }
// How far seq lies after base, modulo 64.
inline int SeqDistance(int base, int seq) { return (seq - base + 64) % 64; }
void ClearKermitSlots();

extern KermitTransferRecord KermitTransfer;
extern KermitFileRecord KermitFile;

void ResetKermitTransfer();
// The type-1 block check character over a packet's LEN to DATA characters.
uint8_t SingleCheck(const uint8_t* chars, int count);
// Sends with the block check in force; the send-init packet and its answer
// always go out with block check 1 (SendPacketWithCheck).
void SendPacket(uint8_t type, int seq, int length, const uint8_t* data);
void SendPacketWithCheck(uint8_t type, int seq, int length, const uint8_t* data, int check);
// The TYPE of a good packet, or 0 when none was read.
uint8_t ReadPacket(int* length, int* seq, uint8_t* data);
// As ReadPacket, but the wait for the mark ends once the line has been
// quiet (no character at all) for ms milliseconds.
uint8_t ReadPacketQuiet(int32_t ms, int* length, int* seq, uint8_t* data);
// The last read found the start of a packet, but the packet was damaged
// (rather than nothing arriving).
bool LastReadDamaged();
// Takes a packet that has already arrived, without waiting: the type, or 0
// when none has (a partial packet is read to its end).
uint8_t PollPacket(int* length, int* seq, uint8_t* data);
// The wait for a packet's mark, in milliseconds: on the classic link -1
// (only the thirty attempts bound it, as the design has it); beyond it the
// time one packet takes at the line's speed, twice, and a slack, within
// bounds.
int32_t MarkLimitMs();
// A sample of the line's speed: bytes that took ms to cross it.
void NoteLineTime(int bytes, int32_t ms);
// The answer (of answerLength data characters) to the last packet sent has
// been read: the exchange is a sample of the line's speed.
void NoteExchange(int answerLength);
int BuildInitParams(uint8_t* data);
// offer: the field is the peer's send-init (this side answers it), not the
// answer to this side's own.
void AdoptInitParams(const uint8_t* data, int length, bool offer = false);
// The agreed block check comes into force (after the send-init exchange).
void BeginAgreedCheck();
// Sets the packet length used for data and the encoder's fill limit.
void SetPacketLength(int length);
// The longest packet this side takes in, as its settings allow.
int OwnPacketLength();
// The longest packet this side asks for: in an answer to a send-init whose
// link will not be streamed, at most a length that survives a noisy line.
int AskedLength();
void ShowKermitLabels();

inline int NextSeq(int n) { return (n + 1) % 64; }
inline int PreviousSeq(int n) { return n == 0 ? 63 : n - 1; }

// Closes the open file, if any (handle back to 0).
void CloseKermitFile();
