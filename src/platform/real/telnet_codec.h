// The telnet protocol of a telnet: line (RFC 854 with the options of RFC 855
// to 858), as a pure codec so it can be tested and fuzzed alone.
//
// We accept BINARY in both directions, SUPPRESS-GO-AHEAD in both directions,
// the server's ECHO, our NAWS (window size, RFC 1073) and our TERMINAL-TYPE
// (RFC 1091: one name, the TERM the line's programs are given), and refuse
// every other option.  Negotiation follows
// RFC 1143 so that no answer loop can start.
//
//   TelnetCodec::begin    fresh state; writes our opening requests
//   TelnetCodec::decode   bytes from the network -> data bytes, plus replies
//   TelnetCodec::encode   one data byte -> the bytes to send (IAC doubled, CR NUL)
//   TelnetCodec::encodeBreak  IAC BRK
//   TelnetCodec::encodeWindowSize  IAC SB NAWS columns rows IAC SE, once NAWS is agreed
//   TelnetCodec::encodeTerminalType  IAC SB TERMINAL-TYPE IS name IAC SE, when asked
#pragma once
#include <cstddef>
#include <cstdint>

namespace TelnetCodec {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kBrk = 243;
constexpr uint8_t kSe = 240;

constexpr uint8_t kOptionBinary = 0;
constexpr uint8_t kOptionEcho = 1;
constexpr uint8_t kOptionSuppressGoAhead = 3;
constexpr uint8_t kOptionTerminalType = 24;
constexpr uint8_t kOptionWindowSize = 31;
// The terminal-type answer: IAC SB 24 IS, a name of at most 40, IAC SE.
constexpr size_t kTerminalTypeMax = 6 + 40;
// Longest window-size subnegotiation (every size byte a doubled 255).
constexpr size_t kWindowSizeMax = 13;

// Option state of one side (RFC 1143).
enum OptionState : uint8_t { kNo = 0, kYes, kWantNo, kWantYes };

struct State {
    uint8_t phase;        // where the decoder is inside a command
    uint8_t verb;         // WILL/WONT/DO/DONT being read
    bool crSeen;          // the last data byte was CR (non-binary receive)
    uint16_t subLength;   // bytes inside the current subnegotiation
    uint8_t subStart[2];  // its first two bytes: the option and the request
    bool terminalTypeAsked;  // SB TERMINAL-TYPE SEND came; the answer is due
    OptionState us[256];  // options we perform
    OptionState him[256]; // options the server performs
};

// Longest reply decode can produce per input byte.
constexpr size_t kReplyPerByte = 3;
// Bytes written by begin.
constexpr size_t kBeginSize = 9;

void begin(State& state, uint8_t* out);

// Decodes n network bytes.  Data goes to data (at most n bytes), negotiation
// answers to reply (at most kReplyPerByte * n bytes).  Returns the data count;
// *replyCount gets the reply count.
size_t decode(State& state, const uint8_t* in, size_t n, uint8_t* data, uint8_t* reply,
              size_t* replyCount);

// Writes the bytes that carry one data byte (1 or 2); returns the count.
size_t encode(const State& state, uint8_t byte, uint8_t* out);
size_t encodeBreak(uint8_t* out);
// The window-size report (0 bytes while NAWS is not agreed).
size_t encodeWindowSize(const State& state, int rows, int columns, uint8_t* out);
// The answer to a terminal-type request, once one came (0 bytes otherwise);
// the request is then answered.  name: at most 40 printable characters.
size_t encodeTerminalType(State& state, const char* name, uint8_t* out);

bool binaryIn(const State& state);   // the server sends binary
bool binaryOut(const State& state);  // we send binary

}  // namespace TelnetCodec
