// The telnet codec: IAC commands, option negotiation, CR NUL.
#include "platform/real/telnet_codec.h"

#include <cstring>

namespace TelnetCodec {

namespace {

enum Phase : uint8_t {
    kData = 'D',
    kCommand = 'I',  // after IAC
    kOption = 'V',   // after IAC WILL/WONT/DO/DONT
    kSub = 'S',      // inside IAC SB ... IAC SE
    kSubIac = 'T',   // IAC inside a subnegotiation
};

// A subnegotiation longer than this is taken as garbage and left, so that a
// missing IAC SE cannot swallow the rest of the session.
constexpr uint16_t kSubMax = 512;

// TERMINAL-TYPE's requests.
constexpr uint8_t kTerminalTypeIs = 0;
constexpr uint8_t kTerminalTypeSend = 1;

bool acceptHim(uint8_t option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionEcho;
}

bool acceptUs(uint8_t option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionWindowSize ||
           option == kOptionTerminalType;
}

struct Replies {
    uint8_t* out;
    size_t count;
    void send(uint8_t verb, uint8_t option) {
        out[count++] = kIac;
        out[count++] = verb;
        out[count++] = option;
    }
};

// The server offers (WILL) or withdraws (WONT) an option it would perform.
void hisOption(State& s, bool will, uint8_t option, Replies& replies) {
    OptionState& him = s.him[option];
    if (will) {
        if (him == kNo) {
            if (acceptHim(option)) {
                him = kYes;
                replies.send(kDo, option);
            } else {
                replies.send(kDont, option);
            }
        } else if (him == kWantNo) {
            him = kNo;  // it answered our DONT with WILL: an error, option stays off
        } else if (him == kWantYes) {
            him = kYes;
        }
    } else {
        if (him == kYes) replies.send(kDont, option);
        him = kNo;
    }
}

// The server asks (DO) or forbids (DONT) an option we would perform.
void ourOption(State& s, bool doIt, uint8_t option, Replies& replies) {
    OptionState& us = s.us[option];
    if (doIt) {
        if (us == kNo) {
            if (acceptUs(option)) {
                us = kYes;
                replies.send(kWill, option);
            } else {
                replies.send(kWont, option);
            }
        } else if (us == kWantNo) {
            us = kNo;
        } else if (us == kWantYes) {
            us = kYes;
        }
    } else {
        if (us == kYes) replies.send(kWont, option);
        us = kNo;
    }
}

void negotiate(State& s, uint8_t option, Replies& replies) {
    switch (s.verb) {
    case kWill: hisOption(s, true, option, replies); break;
    case kWont: hisOption(s, false, option, replies); break;
    case kDo: ourOption(s, true, option, replies); break;
    default: ourOption(s, false, option, replies); break;
    }
}

// One data byte in non-binary receive: the NUL of CR NUL is dropped.
bool keepData(State& s, uint8_t byte) {
    bool afterCr = s.crSeen;
    s.crSeen = byte == '\r';
    return !(afterCr && byte == 0 && !binaryIn(s));
}

}  // namespace

void begin(State& state, uint8_t* out) {
    memset(&state, 0, sizeof state);
    state.phase = kData;
    state.us[kOptionBinary] = kWantYes;
    state.him[kOptionBinary] = kWantYes;
    state.him[kOptionSuppressGoAhead] = kWantYes;
    const uint8_t opening[kBeginSize] = {kIac, kWill, kOptionBinary, kIac, kDo, kOptionBinary,
                                         kIac, kDo,   kOptionSuppressGoAhead};
    memcpy(out, opening, sizeof opening);
}

size_t decode(State& s, const uint8_t* in, size_t n, uint8_t* data, uint8_t* reply,
              size_t* replyCount) {
    size_t dataCount = 0;
    Replies replies{reply, 0};
    for (size_t i = 0; i < n; ++i) {
        uint8_t byte = in[i];
        switch (s.phase) {
        case kData:
            if (byte == kIac) s.phase = kCommand;
            else if (keepData(s, byte)) data[dataCount++] = byte;
            break;
        case kCommand:
            s.phase = kData;
            if (byte == kIac) {
                if (keepData(s, byte)) data[dataCount++] = byte;
            } else if (byte >= kWill) {
                s.verb = byte;
                s.phase = kOption;
            } else if (byte == kSb) {
                s.subLength = 0;
                s.phase = kSub;
            }
            // every other command (NOP, DM, GA, BRK, AYT, ...) has nothing for us
            break;
        case kOption:
            negotiate(s, byte, replies);
            s.phase = kData;
            break;
        case kSub:
            if (byte == kIac) {
                s.phase = kSubIac;
            } else {
                if (s.subLength < 2) s.subStart[s.subLength] = byte;
                if (++s.subLength > kSubMax) s.phase = kData;
            }
            break;
        case kSubIac:
            if (byte == kSe) {
                s.phase = kData;
                // TERMINAL-TYPE SEND, for an option we agreed to.
                if (s.subLength == 2 && s.subStart[0] == kOptionTerminalType && s.subStart[1] == kTerminalTypeSend &&
                    s.us[kOptionTerminalType] == kYes)
                    s.terminalTypeAsked = true;
            } else if (byte == kIac) {
                s.phase = kSub;
            } else {
                // IAC and a command inside a subnegotiation: the SE was lost.
                s.phase = kCommand;
                --i;
            }
            break;
        default:
            s.phase = kData;
            break;
        }
    }
    *replyCount = replies.count;
    return dataCount;
}

size_t encode(const State& state, uint8_t byte, uint8_t* out) {
    out[0] = byte;
    if (byte == kIac) {
        out[1] = kIac;
        return 2;
    }
    if (byte == '\r' && !binaryOut(state)) {
        out[1] = 0;
        return 2;
    }
    return 1;
}

size_t encodeBreak(uint8_t* out) {
    out[0] = kIac;
    out[1] = kBrk;
    return 2;
}

size_t encodeWindowSize(const State& state, int rows, int columns, uint8_t* out) {
    if (state.us[kOptionWindowSize] != kYes) return 0;
    size_t n = 0;
    out[n++] = kIac;
    out[n++] = kSb;
    out[n++] = kOptionWindowSize;
    const int values[] = {columns, rows};
    for (int v : values) {
        const uint8_t bytes[] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)};
        for (uint8_t b : bytes) {
            out[n++] = b;
            if (b == kIac) out[n++] = kIac;  // a 255 in the data is doubled
        }
    }
    out[n++] = kIac;
    out[n++] = kSe;
    return n;
}

size_t encodeTerminalType(State& state, const char* name, uint8_t* out) {
    if (!state.terminalTypeAsked) return 0;
    state.terminalTypeAsked = false;
    size_t n = 0;
    out[n++] = kIac;
    out[n++] = kSb;
    out[n++] = kOptionTerminalType;
    out[n++] = kTerminalTypeIs;
    for (const char* p = name; *p != '\0' && n < kTerminalTypeMax - 2; ++p) {
        const auto c = static_cast<uint8_t>(*p);
        if (c > 32 && c < 127) out[n++] = c;  // never an IAC or a control
    }
    out[n++] = kIac;
    out[n++] = kSe;
    return n;
}

bool binaryIn(const State& state) { return state.him[kOptionBinary] == kYes; }
bool binaryOut(const State& state) { return state.us[kOptionBinary] == kYes; }

}  // namespace TelnetCodec
