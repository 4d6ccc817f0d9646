// ZMODEM on the simulated platform: a reference coder written apart from
// the program's (bit-by-bit CRCs, its own escaping), a parser of what the
// program sends, and a far end that answers each frame of the program by a
// script.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/sim/sim.h"
#include "support/program.h"
#include "ui/transfer_window.h"

namespace zt {

constexpr uint8_t ZDLE = 0x18;
enum : uint8_t {
    ZRQINIT = 0, ZRINIT, ZSINIT, ZACK, ZFILE, ZSKIP, ZNAK, ZABORT, ZFIN, ZRPOS, ZDATA, ZEOF,
    ZFERR, ZCRC, ZCHALLENGE, ZCOMPL, ZCAN, ZFREECNT, ZCOMMAND, ZSTDERR,
};
constexpr char CRCE = 'h', CRCG = 'i', CRCQ = 'j', CRCW = 'k';

inline uint16_t RefCrc16(const std::string& d) {
    uint16_t crc = 0;
    for (unsigned char b : d) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

inline uint32_t RefCrc32(const std::string& d) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : d) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

inline std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Escapes what any ZMODEM sender must: ZDLE, DLE, XON, XOFF, either parity.
inline std::string Escape(const std::string& d) {
    std::string out;
    for (unsigned char b : d) {
        const unsigned low = b & 0x7F;
        if (low == 0x18 || low == 0x10 || low == 0x11 || low == 0x13) {
            out += static_cast<char>(ZDLE);
            out += static_cast<char>(b ^ 0x40);
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

inline std::string Four(uint8_t type, uint32_t pos) { return std::string(1, static_cast<char>(type)) + Le32(pos); }

inline std::string HexHeader(uint8_t type, uint32_t pos) {
    const std::string raw = Four(type, pos);
    const uint16_t crc = RefCrc16(raw);
    std::string body = raw + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
    static const char* digits = "0123456789abcdef";
    std::string out = "**\x18" "B";
    for (unsigned char b : body) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out + "\r\x8a\x11";
}

inline std::string BinHeader(uint8_t type, uint32_t pos, bool crc32) {
    const std::string raw = Four(type, pos);
    std::string check;
    if (crc32) {
        check = Le32(RefCrc32(raw));
    } else {
        const uint16_t c = RefCrc16(raw);
        check = std::string(1, static_cast<char>(c >> 8)) + static_cast<char>(c & 0xFF);
    }
    return std::string("*\x18") + (crc32 ? 'C' : 'A') + Escape(raw + check);
}

// Flags go in the last byte (ZF0), as a position's top byte.
inline uint32_t F0(uint8_t f) { return static_cast<uint32_t>(f) << 24; }

inline std::string Subpacket(const std::string& data, char end, bool crc32) {
    std::string check;
    if (crc32) {
        check = Le32(RefCrc32(data + end));
    } else {
        const uint16_t c = RefCrc16(data + end);
        check = std::string(1, static_cast<char>(c >> 8)) + static_cast<char>(c & 0xFF);
    }
    return Escape(data) + static_cast<char>(ZDLE) + end + Escape(check);
}

inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// The whole file as one ZDATA frame of 1024-byte subpackets from pos.
inline std::string DataFrames(const std::string& file, uint32_t pos, bool crc32) {
    std::string out = BinHeader(ZDATA, pos, crc32);
    size_t at = pos;
    do {
        const std::string part = file.substr(at, 1024);
        at += part.size();
        out += Subpacket(part, at >= file.size() ? CRCE : CRCG, crc32);
    } while (at < file.size());
    return out + BinHeader(ZEOF, static_cast<uint32_t>(file.size()), crc32);
}

// ---- what the program sends, frame by frame ----

struct Event {
    char kind = 0;  // 'H' header, 'D' subpacket, 'X' cancel sequence, 'T' text
    uint8_t type = 0;
    uint32_t pos = 0;
    char format = 0;
    std::string data;
    char end = 0;
    bool good = true;
};

class Parser {
public:
    std::vector<Event> events;
    std::function<void(const Event&)> onEvent;

    void take(const std::string& bytes) {
        for (unsigned char b : bytes) byte(b);
    }
    // Looks for the next header, as a receiver does once it asked again.
    void hunt() {
        phase = kIdle;
        lastTwo = 0;
        inCheck = false;
        escaped = false;
        body.clear();
    }

private:
    enum Phase { kIdle, kPad, kDle, kHexBody, kBinBody, kSub };
    Phase phase = kIdle;
    char format = 0;
    std::string body;
    bool escaped = false;
    int cans = 0;
    bool subpackets = false;
    bool subCrc32 = false;
    bool inCheck = false;
    char subEnd = 0;
    std::string check;
    uint16_t lastTwo = 0;  // the two raw bytes before, in a subpacket

    void emit(const Event& e) {
        events.push_back(e);
        if (onEvent) onEvent(e);
    }

    // One escaped byte of a binary field: -1 until it is whole, 0x100|end.
    int unescape(unsigned char b) {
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
        return b;
    }

    void headerDone(const std::string& raw, bool good) {
        Event e;
        e.kind = 'H';
        e.type = static_cast<uint8_t>(raw[0]);
        e.pos = static_cast<unsigned char>(raw[1]) | static_cast<unsigned char>(raw[2]) << 8 |
                static_cast<unsigned char>(raw[3]) << 16 |
                static_cast<uint32_t>(static_cast<unsigned char>(raw[4])) << 24;
        e.format = format;
        e.good = good;
        emit(e);
        subpackets = good && (e.type == ZDATA || e.type == ZFILE || e.type == ZSINIT ||
                              e.type == ZCOMMAND);
        subCrc32 = format == 'C';
        body.clear();
        phase = subpackets ? kSub : kIdle;
    }

    void byte(unsigned char b) {
        // Escaped data never has two CANs in a row.
        if (b == 0x18) {
            if (++cans == 5) {
                Event e;
                e.kind = 'X';
                emit(e);
            }
        } else if (b != 0x08) {
            cans = 0;
        }
        switch (phase) {
            case kIdle:
                if (b == '*') phase = kPad;
                break;
            case kPad:
                if (b == ZDLE) phase = kDle;
                else if (b != '*') phase = kIdle;
                break;
            case kDle:
                format = static_cast<char>(b);
                body.clear();
                escaped = false;
                phase = b == 'B' ? kHexBody : (b == 'A' || b == 'C') ? kBinBody : kIdle;
                break;
            case kHexBody:
                body += static_cast<char>(b);
                if (body.size() == 14) {
                    std::string raw;
                    for (size_t i = 0; i < 14; i += 2) raw += static_cast<char>(std::stoi(body.substr(i, 2), nullptr, 16));
                    headerDone(raw.substr(0, 5), RefCrc16(raw) == 0);
                }
                break;
            case kBinBody: {
                const int v = unescape(b);
                if (v < 0) break;
                body += static_cast<char>(v & 0xFF);
                const size_t need = format == 'C' ? 9 : 7;
                if (body.size() == need) {
                    bool good;
                    if (format == 'C') good = Le32(RefCrc32(body.substr(0, 5))) == body.substr(5);
                    else good = RefCrc16(body) == 0;
                    headerDone(body.substr(0, 5), good);
                }
                break;
            }
            case kSub: {
                if (!inCheck && !escaped && (b == 0x11 || b == 0x91)) break;
                // A header in place of the next subpacket: the sender started
                // again without being asked.
                const bool header = (b == 'A' || b == 'C') && lastTwo == ('*' << 8 | ZDLE);
                lastTwo = static_cast<uint16_t>(lastTwo << 8 | b);
                if (header) {
                    hunt();
                    phase = kDle;
                    byte(b);
                    return;
                }
                const int v = unescape(b);
                if (v < 0) break;
                if (!inCheck && v > 0xFF) {
                    inCheck = true;
                    subEnd = static_cast<char>(v & 0xFF);
                    check.clear();
                    break;
                }
                if (!inCheck) {
                    body += static_cast<char>(v);
                    break;
                }
                check += static_cast<char>(v);
                if (check.size() == (subCrc32 ? 4u : 2u)) {
                    Event e;
                    e.kind = 'D';
                    e.data = body;
                    e.end = subEnd;
                    if (subCrc32) {
                        e.good = Le32(RefCrc32(body + subEnd)) == check;
                    } else {
                        e.good = RefCrc16(body + subEnd + check) == 0;
                    }
                    inCheck = false;
                    body.clear();
                    if (subEnd == CRCE || subEnd == CRCW) phase = kIdle;
                    emit(e);
                }
                break;
            }
        }
    }
};

// ---- a far end that answers the program's headers by a script ----

struct Reply {
    uint8_t expect;      // the header type the program must send
    std::string bytes;   // what the far end then sends
    int64_t pos = -1;    // the position it must carry, when >= 0
};

class ScriptEnd {
public:
    std::deque<Reply> script;
    Parser parser;
    std::vector<std::string> problems;
    bool cancelSeen = false;

    ScriptEnd() {
        parser.onEvent = [this](const Event& e) { answer(e); };
    }

    void operator()() { parser.take(Sim::lineTake()); }

private:
    void answer(const Event& e) {
        if (e.kind == 'X') {
            cancelSeen = true;
            return;
        }
        if (e.kind != 'H') return;
        if (script.empty()) {
            problems.push_back("header " + std::to_string(e.type) + " after the script");
            return;
        }
        const Reply r = script.front();
        script.pop_front();
        if (r.expect != e.type || !e.good)
            problems.push_back("expected header " + std::to_string(r.expect) + ", got " +
                               std::to_string(e.type) + (e.good ? "" : " (bad)"));
        if (r.pos >= 0 && static_cast<uint32_t>(r.pos) != e.pos)
            problems.push_back("header " + std::to_string(e.type) + " at " +
                               std::to_string(e.pos) + ", expected " + std::to_string(r.pos));
        Sim::lineSend(r.bytes);
    }
};

class ZmodemTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        StartProgram();
        Settings.useCrc = 1;
        Settings.transferMode = 7;
        TransferWindow::open();
        Sim::consoleClear();
    }
    void TearDown() override { Sim::setPeer(nullptr); }

    std::string dir() const { return Sim::driveDirectory('C'); }
    std::string content(const std::string& name) const {
        std::ifstream f(dir() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    void write(const std::string& name, const std::string& data) const {
        std::ofstream f(dir() + "/" + name, std::ios::binary);
        f << data;
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir() + "/" + name); }
    std::string status() const { return Sim::screenRow(1); }
    bool shown(const std::string& text) const {
        return Sim::consoleWritten().find(text) != std::string::npos;
    }
};

}  // namespace zt
