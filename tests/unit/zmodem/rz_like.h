// A receiver at the far end of a simulated line that behaves as lrzsz's rz
// was seen to behave on a relay (its -vv log and a trace of both ways):
//  - what the program sends reaches it after a latency, at a line rate, and
//    may be damaged on the way (bytes of the stream chosen by offset);
//  - after a damaged subpacket or header it asks again (ZRPOS) and hunts
//    for the next header, and asks again each time it has passed over a
//    stretch of garbage while hunting ("Garbage count exceeded");
//  - a data frame for another place than its own draws a ZRPOS;
//  - a subpacket's end read inside a binary header (a byte of the header
//    lost, and the end of a subpacket right behind it) makes it give up;
//  - when no byte comes for ten seconds while it waits for a header it says
//    nothing, and reads what comes next as a data subpacket (whatever it
//    is: a header there is lost), then asks again;
//  - an end of file at another place than its own is passed over;
//  - between files, a data frame or an end of file draws its ZRINIT again;
//  - after twenty faults without good data it gives up and cancels.
// Its answers reach the program after the same latency, and may be lost or
// damaged.
#pragma once
#include <deque>
#include <set>
#include <string>

#include "zmodem_fixture.h"

namespace zt {

class RzLike {
public:
    // The line and the receiver.
    int rate = 4096;               // bytes a tick that reach the receiver
    uint64_t latency = 1;          // ticks each way
    size_t garbageLimit = 16384;   // bytes passed over before it asks again
    uint64_t timeoutTicks = 600;   // ten seconds
    uint8_t flags = 0x23;          // CANFDX | CANOVIO | CANFC32
    std::set<size_t> damaged;      // offsets of the program's bytes hit on the way
    std::set<size_t> dropped;      // and lost on the way
    std::set<int> headerLosses;    // binary headers (from 0) whose type byte is lost
    std::set<int> lostAsks;        // ZRPOS answers (counted from 0) lost on the way
    std::set<int> damagedAsks;     // and damaged on the way

    // What happened.
    std::string file;              // what it has of the file in hand
    std::vector<std::string> files;
    bool finished = false;         // ZFIN answered
    bool gaveUp = false;
    int headerTimeouts = 0;        // waits of ten seconds for a header
    int asks = 0;                  // every ZRPOS it sent
    int badSubpackets = 0;
    size_t received = 0;           // bytes of the program's that reached it

    RzLike() : lastByte(Sim::ticks()) {}
    RzLike(const RzLike&) = delete;
    RzLike& operator=(const RzLike&) = delete;

    void operator()() {
        const uint64_t now = Sim::ticks();
        for (char c : Sim::lineTake()) inFlight.push_back({now + latency, static_cast<uint8_t>(c)});
        if (now != budgetTick) {
            budgetTick = now;
            budget = rate;
        }
        while (!inFlight.empty() && inFlight.front().due <= now && budget > 0 && !gaveUp) {
            uint8_t b = inFlight.front().byte;
            inFlight.pop_front();
            --budget;
            if (damaged.count(received) != 0) b ^= 0x04;
            if (dropped.count(received++) != 0) continue;
            if (phase == kBinary && field.empty() && !escaped &&
                headerLosses.count(binaryHeaders - 1) != 0) {
                headerLosses.erase(binaryHeaders - 1);
                continue;
            }
            lastByte = now;
            take(b);
        }
        if (!gaveUp && !finished && now - lastByte >= timeoutTicks) timedOut(now);
        while (!answers.empty() && answers.front().first <= now) {
            Sim::lineSend(answers.front().second);
            answers.pop_front();
        }
    }

private:
    struct Byte {
        uint64_t due;
        uint8_t byte;
    };
    enum Phase { kHunt, kPad, kFormat, kHex, kBinary, kData, kAfterTimeout };
    std::deque<Byte> inFlight;
    std::deque<std::pair<uint64_t, std::string>> answers;
    uint64_t budgetTick = ~0ull;
    int budget = 0;
    uint64_t lastByte = 0;
    Phase phase = kHunt;
    size_t garbage = 0;
    char format = 0;
    std::string field;          // header bytes, or subpacket data
    bool escaped = false;
    bool inCheck = false;
    char end = 0;
    std::string check;
    uint8_t lastType = 0;
    bool subCrc32 = false;
    int faults = 0;
    bool named = false;         // the ZFILE's subpacket came
    bool between = false;       // a file ended, no new one offered yet
    int binaryHeaders = 0;

    void answer(const std::string& bytes) { answers.push_back({Sim::ticks() + latency, bytes}); }

    void giveUp() {
        gaveUp = true;
        answer(std::string(8, '\x18') + std::string(8, '\x08'));
    }

    void ask() {
        std::string ask = HexHeader(ZRPOS, static_cast<uint32_t>(file.size()));
        if (damagedAsks.count(asks) != 0) ask[8] ^= 0x01;  // a digit of the position
        if (lostAsks.count(asks) == 0) answer(ask);
        ++asks;
        garbage = 0;
        if (++faults > 20) giveUp();
        hunt();
    }

    void hunt() {
        phase = kHunt;
        field.clear();
        escaped = false;
        inCheck = false;
    }

    void timedOut(uint64_t now) {
        lastByte = now;
        if (phase == kData) {
            ask();
            return;
        }
        if (phase == kAfterTimeout) {
            ask();
            return;
        }
        ++headerTimeouts;
        hunt();
        phase = kAfterTimeout;
        field.clear();
    }

    // An escaped byte of a binary field: -1 while it is not whole, 0x100|end.
    int unescape(uint8_t b) {
        if (escaped) {
            escaped = false;
            if (b >= 'h' && b <= 'k') return 0x100 | b;
            if (b == 'l') return 0x7F;
            if (b == 'm') return 0xFF;
            return b ^ 0x40;
        }
        if (b == ZDLE) {
            escaped = true;
            return -1;
        }
        if ((b & 0x7F) == 0x11 || (b & 0x7F) == 0x13) return -1;  // flow control
        return b;
    }

    void take(uint8_t b) {
        switch (phase) {
            case kHunt:
                if (b == '*') {
                    phase = kPad;
                } else if (++garbage > garbageLimit) {
                    ask();
                }
                break;
            case kPad:
                if (b == ZDLE) phase = kFormat;
                else if (b != '*') phase = kHunt;
                break;
            case kFormat:
                format = static_cast<char>(b);
                field.clear();
                escaped = false;
                if (b == 'B') phase = kHex;
                else if (b == 'A' || b == 'C') {
                    phase = kBinary;
                    ++binaryHeaders;
                }
                else phase = kHunt;
                break;
            case kHex:
                field += static_cast<char>(b);
                if (field.size() == 14) hexDone();
                break;
            case kBinary: {
                const int v = unescape(b);
                if (v < 0) break;
                if (v > 0xFF) {
                    giveUp();
                    break;
                }
                field += static_cast<char>(v);
                if (field.size() == (format == 'C' ? 9u : 7u)) binaryDone();
                break;
            }
            case kData:
            case kAfterTimeout: subpacketByte(b); break;
        }
    }

    void hexDone() {
        std::string raw;
        for (size_t i = 0; i < 14; i += 2) {
            const std::string two = field.substr(i, 2);
            if (two.find_first_not_of("0123456789abcdef") != std::string::npos) {
                badHeader();
                return;
            }
            raw += static_cast<char>(std::stoi(two, nullptr, 16));
        }
        if (RefCrc16(raw) != 0) {
            badHeader();
            return;
        }
        headerDone(raw.substr(0, 5));
    }

    void binaryDone() {
        const bool good = format == 'C' ? Le32(RefCrc32(field.substr(0, 5))) == field.substr(5)
                                        : RefCrc16(field) == 0;
        if (!good) {
            badHeader();
            return;
        }
        headerDone(field.substr(0, 5));
    }

    void badHeader() { ask(); }

    static uint32_t Pos(const std::string& raw) {
        return static_cast<unsigned char>(raw[1]) | static_cast<unsigned char>(raw[2]) << 8 |
               static_cast<unsigned char>(raw[3]) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(raw[4])) << 24;
    }

    void headerDone(const std::string& raw) {
        const uint8_t type = static_cast<uint8_t>(raw[0]);
        const uint32_t pos = Pos(raw);
        garbage = 0;
        lastType = type;
        hunt();
        if (between && (type == ZDATA || type == ZEOF)) {
            answer(HexHeader(ZRINIT, F0(flags)));
            return;
        }
        switch (type) {
            case ZRQINIT: answer(HexHeader(ZRINIT, F0(flags))); break;
            case ZFILE:
                between = false;
                subCrc32 = format == 'C';
                named = false;
                phase = kData;
                break;
            case ZDATA:
                if (pos != file.size()) {
                    ask();
                    break;
                }
                subCrc32 = format == 'C';
                phase = kData;
                break;
            case ZEOF:
                // An end of file at another place is passed over.
                if (pos == file.size()) {
                    files.push_back(file);
                    file.clear();
                    faults = 0;
                    between = true;
                    answer(HexHeader(ZRINIT, F0(flags)));
                }
                break;
            case ZFIN:
                finished = true;
                answer(HexHeader(ZFIN, 0));
                break;
            default: break;
        }
    }

    void subpacketByte(uint8_t b) {
        const int v = unescape(b);
        if (v < 0) return;
        if (!inCheck && v > 0xFF) {
            inCheck = true;
            end = static_cast<char>(v & 0xFF);
            check.clear();
            return;
        }
        if (!inCheck) {
            field += static_cast<char>(v & 0xFF);
            return;
        }
        check += static_cast<char>(v & 0xFF);
        if (check.size() < (subCrc32 ? 4u : 2u)) return;
        const bool good = subCrc32 ? Le32(RefCrc32(field + end)) == check
                                   : RefCrc16(field + end + check) == 0;
        const std::string data = field;
        inCheck = false;
        field.clear();
        if (phase == kAfterTimeout || !good) {
            if (!good) ++badSubpackets;
            ask();
            return;
        }
        if (lastType == ZFILE) {
            if (!named) {
                named = true;
                answer(HexHeader(ZRPOS, 0));
            }
            hunt();
            return;
        }
        file += data;
        faults = 0;
        if (end == CRCQ || end == CRCW) answer(HexHeader(ZACK, static_cast<uint32_t>(file.size())));
        if (end == CRCE || end == CRCW) hunt();
    }
};

}  // namespace zt
