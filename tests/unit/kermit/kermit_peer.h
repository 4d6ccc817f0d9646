// A Kermit peer written for the tests, on the far end of the simulated line:
// packet framing, a plain encoder and decoder of its own, and a receiver and
// a sender that answer the program from Sim's peer callback.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kpeer {

constexpr char kSoh = 1;

struct Packet {
    char type = 0;
    int seq = 0;
    std::string data;
};

// The prefixes in force on the peer's side.
struct Prefixes {
    char ctl = '#';
    char bin = 0;     // 0: no eight-bit prefixing
    char repeat = 0;  // 0: no repeat counts
};

// SOH, LEN, SEQ, TYPE, DATA, CHECK and the end-of-line character.
std::string Frame(char type, int seq, const std::string& data, char eol = '\r');
// The check character of a packet whose LEN to DATA characters are given.
char CheckChar(const std::string& lenToData);

// The block check characters (type 1, 2 or 3) of LEN to DATA, computed here
// bit by bit: type 3 is CRC-16 with the reversed CCITT polynomial 0x8408.
std::string CheckChars(const std::string& lenToData, int check);
uint16_t Crc16(const std::string& bytes);
// A packet with the given block check, in the extended-length form when
// long is set and the packet does not fit a classic LEN.
std::string FrameWith(char type, int seq, const std::string& data, int check, bool longForm,
                      char eol = '\r');

// Cuts packets of a link with long packets and a block check: S packets
// (and, until told otherwise, everything) with check 1.  A damaged packet
// comes out with type '?'.
class LinkSplitter {
public:
    int check = 1;
    bool stripParity = false;
    std::vector<Packet> feed(const std::string& bytes);

private:
    std::string pending_;
};

// Cuts a stream of written bytes into packets.  Bytes between packets are
// skipped; a packet with a wrong check is reported with type '?'.
class Splitter {
public:
    explicit Splitter(bool stripParity = false) : strip_(stripParity) {}
    std::vector<Packet> feed(const std::string& bytes);

private:
    bool strip_;
    std::string pending_;
};

// The peer's own encoder: runs of three or more become repeat counts, each
// field at most maxData characters.  Returns the data fields.
std::vector<std::string> EncodeFields(const std::string& bytes, const Prefixes& p,
                                      size_t maxData = 90);
std::string Decode(const std::string& data, const Prefixes& p);

// The prefixes that the side which sent this send-init field (or the
// acknowledgement of one) uses: QCTL, QBIN ("Y" read as "&") and REPT.
Prefixes FromInit(const std::string& init);
// What a receiver that follows the protocol agrees to: its own QBIN when it
// names a character, the sender's when it answers "Y"; repeat counts when
// both name the same prefix.
Prefixes Agreed(const std::string& senders, const std::string& receivers);

// What the peer does with one packet of the program's.
enum class Reply { kAnswer, kSilent, kNak, kNakNext, kError, kWrongType, kRaw };

// A receiver: acknowledges what the program sends and rebuilds its files.
struct Receiver {
    std::string initData = "~* @-#Y1~";  // the parameters in the ACK of "S"
    bool stripParity = false;
    // Decides the reply to the n-th packet (counted from 0, repeats included).
    std::function<Reply(const Packet&, int n)> script;
    std::string errorText = "disk full";
    std::string raw;  // sent as it is for Reply::kRaw

    std::vector<Packet> packets;                  // everything the program sent
    std::vector<std::string> names;               // file headers in order
    std::map<std::string, std::string> files;     // name -> content
    Prefixes prefixes;

    void attach();
    void handle(const Packet& p);

private:
    Splitter splitter_{false};
    int expected_ = 0;
    std::string current_;
};

// A sender: sends a batch, moving on when the program acknowledges, and
// sending again after a time-out or a NAK.
struct Sender {
    std::string initData = "~* @-#Y1~";
    bool stripParity = false;
    // Four seconds: a sender times out before the program, which waits 6.7 s
    // for a packet at 1200 baud.
    uint64_t timeoutTicks = 250;
    std::vector<std::pair<std::string, std::string>> batch;  // name as sent, content
    // May replace the bytes of the n-th transmission (counted from 0) of the
    // packet at index i of the plan; returning false skips sending it.
    std::function<bool(size_t index, int n, std::string& wire)> script;
    // A packet put in the plan in place of the one at that index.
    std::map<size_t, Packet> replace;

    std::vector<Packet> answers;  // what the program sent
    std::vector<uint64_t> answerTicks;  // and when each was complete
    std::vector<Packet> plan;     // what is sent, in order (built after the ACK of S)
    std::vector<std::string> sentWire;
    size_t index = 0;
    bool finished = false;
    uint64_t lastSendTick = 0;

    // Starts at once (the first packet goes out now) and hooks the callback.
    void attach();

private:
    void send();
    void build(const std::string& ackData);
    Splitter splitter_{false};
    uint64_t lastSend_ = 0;
    std::map<size_t, int> sends_;
};

}  // namespace kpeer
