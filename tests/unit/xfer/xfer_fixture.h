// The program brought up on the simulated platform, with the far end of
// the line played by test code: a script of replies keyed on the bytes the
// program sends (the receive side sends exactly one byte per step), and a
// simulated XMODEM/MODEM7 receiver that parses what the program sends.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/sim/sim.h"
#include "support/program.h"
#include "ui/transfer_window.h"

namespace xt {

constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, SYN = 0x16, SUB = 0x1A;
constexpr uint8_t CRCREQ = 'C';
constexpr uint8_t ESC = 27;

// Ticks of the 60 Hz clock (16 ms each) that a delay of h hundredths takes.
constexpr uint64_t TicksFor(int hundredths) { return (10 * hundredths + 15) / 16; }
// A receive that times out: exactly its time limit (the looks take no time).
constexpr uint64_t TimeoutTicks(int hundredths) { return TicksFor(hundredths); }

// CRC-16/XMODEM the table-free textbook way (message not augmented), kept
// apart from the program's register so that each checks the other.
inline uint16_t ReferenceCrc(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char b : data) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

inline std::string Padded(const std::string& data, size_t size = 128) {
    std::string block = data.substr(0, size);
    block.resize(size, static_cast<char>(SUB));
    return block;
}

// One block as it travels: header, number, complement, 128 bytes (1,024
// after STX), check.
inline std::string Wire(uint8_t header, int number, const std::string& data, bool crc) {
    const std::string block = Padded(data, header == STX ? 1024 : 128);
    std::string w;
    w += static_cast<char>(header);
    w += static_cast<char>(number & 0xFF);
    w += static_cast<char>(~number & 0xFF);
    w += block;
    if (crc) {
        const uint16_t c = ReferenceCrc(block);
        w += static_cast<char>(c >> 8);
        w += static_cast<char>(c & 0xFF);
    } else {
        unsigned sum = 0;
        for (unsigned char b : block) sum += b;
        w += static_cast<char>(sum & 0xFF);
    }
    return w;
}

inline std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// The 128 bytes of a statistics block.
inline std::string StatisticsData(uint32_t size, uint16_t time, uint16_t date,
                                  const std::string& name) {
    std::string d(128, '\0');
    for (int i = 0; i < 4; ++i) d[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    d[4] = static_cast<char>(time & 0xFF);
    d[5] = static_cast<char>(time >> 8);
    d[6] = static_cast<char>(date & 0xFF);
    d[7] = static_cast<char>(date >> 8);
    for (size_t i = 0; i < name.size() && i < 15; ++i) d[8 + i] = name[i];
    d[24] = 3;
    return d;
}

// The blocks of a whole file, numbered from 1.
inline std::vector<std::string> Blocks(const std::string& data, bool crc) {
    std::vector<std::string> out;
    for (size_t at = 0, n = 1; at < data.size(); at += 128, ++n) {
        out.push_back(Wire(SOH, static_cast<int>(n), data.substr(at, 128), crc));
    }
    return out;
}

// ---- a scripted far end ----

struct Step {
    int expect;         // the byte the program must send next; -1: any
    std::string reply;  // what the far end answers at once
};

class ScriptPeer {
public:
    std::deque<Step> steps;
    std::string sent;                  // every byte the program sent
    std::vector<uint64_t> sentTicks;   // the tick of each
    std::vector<std::string> problems;  // bytes out of script
    std::function<void(uint8_t)> onByte;  // looks at the disk as each byte goes out

    void add(int expect, const std::string& reply) { steps.push_back({expect, reply}); }
    void add(const std::vector<Step>& more) { steps.insert(steps.end(), more.begin(), more.end()); }

    void operator()() {
        for (unsigned char b : Sim::lineTake()) {
            sent += static_cast<char>(b);
            sentTicks.push_back(Sim::ticks());
            if (onByte) onByte(b);
            if (steps.empty()) {
                problems.push_back("byte " + std::to_string(b) + " after the script ended");
                continue;
            }
            Step s = steps.front();
            steps.pop_front();
            if (s.expect >= 0 && s.expect != b) {
                problems.push_back("expected " + std::to_string(s.expect) + ", program sent " +
                                   std::to_string(b) + " at byte " + std::to_string(sent.size()));
            }
            Sim::lineSend(s.reply);
        }
    }
};

// The program telling the far end that the transfer is over: eight CANs,
// then eight backspaces.
inline std::vector<Step> CancelSteps() {
    std::vector<Step> steps(8, Step{0x18, ""});
    steps.insert(steps.end(), 8, Step{0x08, ""});
    return steps;
}
inline const std::string kCancelBytes = std::string(8, '\x18') + std::string(8, '\x08');

// The sender's side of one MODEM7 name exchange for an 11-character form,
// answering the receiving program's NAK, echoes and checksum.
inline std::vector<Step> NameSteps(const std::string& form, bool confirm = true) {
    std::vector<Step> steps;
    unsigned sum = 0;
    for (unsigned char c : form) sum += c;
    sum += SUB;
    steps.push_back({NAK, Byte(ACK) + form.substr(0, 1)});
    for (size_t i = 1; i < form.size(); ++i) steps.push_back({ACK, form.substr(i, 1)});
    steps.push_back({ACK, Byte(SUB)});
    steps.push_back({static_cast<int>(sum & 0xFF), confirm ? Byte(ACK) : Byte('u')});
    return steps;
}

// ---- a simulated receiver for the sending program ----

struct Frame {
    char kind;  // 'B' data block, 'L' 1,024-byte data block, 'S' statistics block, 'E' EOT
    int number;
    std::string data;
    bool good;
    uint64_t tick;
};

class SimReceiver {
public:
    // What the receiver asks with: "C", "G" (streaming, CRC-16) or NAK.
    // Empty: it never asks.
    std::string start = Byte(CRCREQ);
    bool batch = false;
    // Ticks from the first look until the first request, so that a command
    // reads its answer line first.
    uint64_t startDelay = 0;
    // Without a batch, ask for the next file as soon as one is complete.
    bool again = false;
    // The answer to each frame; default: ACK a good frame, NAK a bad one.
    std::function<std::string(SimReceiver&, const Frame&)> answer;

    std::vector<Frame> frames;
    std::vector<std::string> names;  // names confirmed, in order
    std::vector<std::string> files;  // data of each completed file (fill included)
    std::string current;
    bool batchEnded = false;
    std::string sent;  // every byte the program sent
    std::string noise;  // bytes outside any frame

    void operator()() {
        if (firstTick == 0) firstTick = Sim::ticks() + 1;
        if (!begun && Sim::ticks() + 1 >= firstTick + startDelay) {
            begun = true;
            if (batch) {
                askName();
            } else {
                Sim::lineSend(start);
            }
        }
        for (unsigned char b : Sim::lineTake()) take(b);
    }

private:
    enum Phase { kBlockStart, kInBlock, kNameAck, kNameChars, kNameConfirm, kEnded };
    bool begun = false;
    uint64_t firstTick = 0;
    int nextBlock = 1;
    Phase phase = kBlockStart;
    std::string frame;
    size_t need = 0;
    unsigned nameSum = 0;
    std::string name;
    bool crc() const { return start == Byte(CRCREQ) || start == "G"; }

    void askName() {
        phase = kNameAck;
        Sim::lineSend(NAK);
    }

    void reply(const Frame& f) {
        frames.push_back(f);
        std::string a = answer ? answer(*this, f) : (f.good ? Byte(ACK) : Byte(NAK));
        Sim::lineSend(a);
        if ((f.kind == 'B' || f.kind == 'L') && f.good && a == Byte(ACK) &&
            f.number == (nextBlock & 0xFF)) {
            current += f.data;
            ++nextBlock;
        }
        if (f.kind == 'E' && a.find(static_cast<char>(ACK)) != std::string::npos) {
            files.push_back(current);
            current.clear();
            nextBlock = 1;
            if (batch) {
                askName();
            } else if (again) {
                Sim::lineSend(start);
            }
        }
    }

    void finishBlock() {
        const bool longBlock = frame[0] == static_cast<char>(STX);
        const size_t size = longBlock ? 1024 : 128;
        Frame f{frame[0] == static_cast<char>(SYN) ? 'S' : longBlock ? 'L' : 'B',
                static_cast<unsigned char>(frame[1]), frame.substr(3, size), false, Sim::ticks()};
        const bool numberOk = (static_cast<unsigned char>(frame[1]) +
                               static_cast<unsigned char>(frame[2])) == 255;
        const std::string check = frame.substr(3 + size);
        const bool useCrc = f.kind != 'S' && crc();
        bool checkOk;
        if (useCrc) {
            const uint16_t c = ReferenceCrc(f.data);
            checkOk = check == Byte(c >> 8) + Byte(c & 0xFF);
        } else {
            unsigned sum = 0;
            for (unsigned char x : f.data) sum += x;
            checkOk = check == Byte(sum & 0xFF);
        }
        f.good = numberOk && checkOk;
        phase = kBlockStart;
        reply(f);
    }

    void take(unsigned char b) {
        sent += static_cast<char>(b);
        switch (phase) {
            case kBlockStart:
                if (b == SOH || b == SYN || b == STX) {
                    frame = Byte(b);
                    need = 3 + (b == STX ? 1024 : 128) + ((b != SYN && crc()) ? 2 : 1);
                    phase = kInBlock;
                } else if (b == EOT) {
                    reply(Frame{'E', 0, "", true, Sim::ticks()});
                } else {
                    noise += static_cast<char>(b);
                }
                break;
            case kInBlock:
                frame += static_cast<char>(b);
                if (frame.size() == need) finishBlock();
                break;
            case kNameAck:
                if (b == ACK) {
                    phase = kNameChars;
                    nameSum = 0;
                    name.clear();
                } else if (b == EOT) {
                    batchEnded = true;
                    phase = kEnded;
                } else {
                    noise += static_cast<char>(b);
                }
                break;
            case kNameChars:
                nameSum += b;
                if (name.empty() && b == EOT) {
                    batchEnded = true;
                    phase = kEnded;
                } else if (b == SUB) {
                    Sim::lineSend(static_cast<uint8_t>(nameSum & 0xFF));
                    phase = kNameConfirm;
                } else if (b == 'u') {
                    askName();
                } else {
                    name += static_cast<char>(b);
                    Sim::lineSend(ACK);
                }
                break;
            case kNameConfirm:
                if (b == ACK) {
                    names.push_back(name);
                    phase = kBlockStart;
                    Sim::lineSend(start);
                } else {
                    askName();
                }
                break;
            case kEnded:
                noise += static_cast<char>(b);
                break;
        }
    }
};

// Answers a question whenever the program asks it anew on the console.
class Answerer {
public:
    Answerer(std::string question, std::string answers)
        : question_(std::move(question)), answers_(std::move(answers)) {}
    int asked = 0;
    void operator()() {
        const std::string& out = Sim::consoleWritten();
        if (scanned_ > out.size()) scanned_ = 0;
        size_t at;
        while ((at = out.find(question_, scanned_)) != std::string::npos) {
            scanned_ = at + question_.size();
            ++asked;
            if (!answers_.empty()) {
                Sim::pushKey(answers_[0]);
                answers_.erase(0, 1);
            }
        }
    }

private:
    std::string question_;
    std::string answers_;
    size_t scanned_ = 0;
};

inline int Count(const std::string& s, char c) {
    return static_cast<int>(std::count(s.begin(), s.end(), c));
}

}  // namespace xt

class XferTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sim::reset();
        StartProgram();
        drive = Sim::driveDirectory('C');
        Settings.transferMode = 3;
        Settings.useCrc = 1;
        Settings.baud = 1200;
        Sim::consoleClear();
    }
    void TearDown() override {
        Sim::setTickHook(nullptr);
        Sim::setPeer(nullptr);
    }

    std::string path(const std::string& name) const { return drive + "/" + name; }
    void makeFile(const std::string& name, const std::string& content) const {
        std::ofstream out(path(name), std::ios::binary);
        out << content;
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
    std::string content(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string status() const { return Sim::screenRow(1); }
    int bells() const { return xt::Count(Sim::consoleWritten(), 7); }

    // Keys answer "Keep trying?" each time it is asked.
    void answerKeepTrying(const std::string& answers) {
        keepTrying = std::make_shared<xt::Answerer>("Keep trying? [y,n] ", answers);
        auto a = keepTrying;
        Sim::setTickHook([a] { (*a)(); });
    }

    std::string drive;
    std::shared_ptr<xt::Answerer> keepTrying;
};
