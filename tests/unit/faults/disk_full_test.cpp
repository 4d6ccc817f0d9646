// The disk fills while text or a file comes in, driven as a user would
// (ESC and the command letter, the answer typed) against a simulated remote:
// conversation capture, ASCII receive, XMODEM receive and KERMIT receive.
// Each ends with its disk-full report, the file holds exactly the bytes the
// disk took (the start of what arrived, in order, nothing else), and the
// program goes on: a typed key reaches the line and quit exits with 0.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "core/settings.h"
#include "platform/sim/sim.h"
#include "support/program.h"

namespace {

constexpr char kXoff = 0x13, kXon = 0x11;
constexpr long kSent = 40000;  // bytes the remote has for the program: three capture buffers

std::string FileText(const std::string& name) {
    std::ifstream in(Sim::driveDirectory('C') + "/" + name, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Text lines, as a remote would print them.
std::string Lines(long size) {
    std::string s;
    for (int i = 0; static_cast<long>(s.size()) < size; ++i) s += "line " + std::to_string(i) + " of the remote's text\r\n";
    s.resize(static_cast<size_t>(size));
    return s;
}

std::string Random(long size) {
    std::string s(static_cast<size_t>(size), '\0');
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// Letters and digits only, so that a KERMIT data field carries them as they are.
std::string Plain(long size) {
    static const char kSet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,";
    std::string s = Random(size);
    for (char& c : s) c = kSet[static_cast<unsigned char>(c) % (sizeof kSet - 1)];
    return s;
}

// A remote that types its text at 16 bytes a tick, from the first tick
// after the command has taken its typed answer, and obeys XOFF and XON.
struct TextRemote {
    std::string text;
    size_t at = 0;
    bool held = false;
    bool started = false;
    void operator()() {
        for (char c : Sim::lineTake()) {
            if (c == kXoff) held = true;
            if (c == kXon) held = false;
        }
        if (!started && !Sim::keysPending()) started = true;
        if (!started || held || at >= text.size()) return;
        const size_t n = std::min<size_t>(16, text.size() - at);
        Sim::lineSend(text.substr(at, n));
        at += n;
    }
};

// An XMODEM-CRC sender: a block for each "C" or NAK, the next one for an ACK.
struct XmodemRemote {
    std::string data;
    int next = 0;  // index of the block to send
    static uint16_t Crc(const std::string& block) {
        uint16_t crc = 0;
        for (unsigned char b : block) {
            crc ^= static_cast<uint16_t>(b << 8);
            for (int i = 0; i < 8; ++i) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    }
    void block(int index) {
        if (static_cast<size_t>(index) * 128 >= data.size()) {
            Sim::lineSend(std::string(1, '\x04'));
            return;
        }
        std::string b = data.substr(static_cast<size_t>(index) * 128, 128);
        b.resize(128, '\x1a');
        const int n = (index + 1) & 0xFF;
        const uint16_t crc = Crc(b);
        std::string w = {'\x01', static_cast<char>(n), static_cast<char>(255 - n)};
        w += b;
        w += static_cast<char>(crc >> 8);
        w += static_cast<char>(crc & 0xFF);
        Sim::lineSend(w);
    }
    void operator()() {
        for (char c : Sim::lineTake()) {
            if (c == 'C' || c == '\x15') block(next);
            if (c == '\x06') block(++next);
        }
    }
};

// A KERMIT sender without prefixing: S, F, D..., Z, B, each sent again
// when the program answers N.
struct KermitRemote {
    std::string data;
    std::string pending;  // what the program wrote, not yet a whole packet
    int index = 0;        // packet of the plan waiting for its Y
    std::vector<std::string> plan;
    static char ToChar(int n) { return static_cast<char>(n + 32); }
    static std::string Frame(char type, int seq, const std::string& field) {
        std::string body;
        body += ToChar(static_cast<int>(field.size()) + 3);
        body += ToChar(seq & 63);
        body += type;
        body += field;
        int sum = 0;
        for (unsigned char c : body) sum += c;
        return "\x01" + body + ToChar((sum + ((sum & 0xC0) >> 6)) & 0x3F) + "\r";
    }
    void build() {
        plan.push_back(Frame('S', 0, "~* @-#N1"));
        plan.push_back(Frame('F', 1, "OUT.TXT"));
        int seq = 2;
        for (size_t at = 0; at < data.size(); at += 90) plan.push_back(Frame('D', seq++, data.substr(at, 90)));
        plan.push_back(Frame('Z', seq++, ""));
        plan.push_back(Frame('B', seq, ""));
        Sim::lineSend(plan[0]);
    }
    void operator()() {
        pending += Sim::lineTake();
        for (;;) {
            const size_t soh = pending.find('\x01');
            if (soh == std::string::npos || pending.size() < soh + 2) return;
            const size_t length = static_cast<size_t>(pending[soh + 1] - 32);
            if (pending.size() < soh + 2 + length) return;
            const char type = pending[soh + 3];
            const int seq = pending[soh + 2] - 32;
            pending.erase(0, soh + 2 + length);
            if (type == 'Y' && seq == (index & 63) && index + 1 < static_cast<int>(plan.size())) ++index;
            if (type == 'Y' || type == 'N') Sim::lineSend(plan[static_cast<size_t>(index)]);
        }
    }
};

struct Case {
    const char* what;
    uint16_t mode;            // Settings.transferMode for r, 0 for capture
    const char* keys;         // typed to start
    const char* file;         // the name it is stored under
    const char* report;       // what row 1 shows at the end
    std::string (*data)(long);
    long room;                // bytes the disk takes
};

std::string Name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name + "Room" + std::to_string(info.param.room);
}

class DiskFullTest : public ::testing::TestWithParam<Case> {};

TEST_P(DiskFullTest, ReportsKeepsWhatWasStoredAndGoesOn) {
    const Case& c = GetParam();
    Sim::reset();
    Sim::setTickLimit(2000000);
    StartProgram();
    Settings.useCrc = 1;
    // The receive is the one the r command starts.
    Settings.kermitAutoDownload = 0;
    if (c.mode != 0) Settings.transferMode = c.mode;
    const std::string data = c.data(kSent);

    auto text = std::make_shared<TextRemote>();
    auto xmodem = std::make_shared<XmodemRemote>();
    auto kermit = std::make_shared<KermitRemote>();
    text->text = data;
    xmodem->data = data;
    kermit->data = data;
    if (c.mode == 3) {
        Sim::setPeer([xmodem] { (*xmodem)(); });
    } else if (c.mode == 5) {
        Sim::setPeer([kermit] { (*kermit)(); });
    } else {
        Sim::setPeer([text] { (*text)(); });
    }
    Sim::setDiskRoom(c.room);
    Sim::pushKeys(c.keys);
    if (c.mode == 5) kermit->build();

    bool reported = false;
    for (int pass = 0; pass < 200000 && !reported; ++pass) {
        RunPasses(1);
        reported = Sim::screenRow(1).find(c.report) != std::string::npos;
    }
    ASSERT_TRUE(reported) << "row 1: " << Sim::screenRow(1);
    EXPECT_EQ(FileText(c.file), data.substr(0, static_cast<size_t>(c.room)));

    // The program goes on: the remote is quiet, a typed key goes out, and
    // quit ends it with 0.
    Sim::setPeer(nullptr);
    RunUntilQuiet();
    Sim::lineTake();
    Sim::pushKey('z');
    RunUntilQuiet();
    EXPECT_EQ(Sim::lineTake(), "z");
    EXPECT_EQ(Sim::runUntilExit([] {
                  Sim::pushKeys("\x1b" "q");
                  RunUntilQuiet();
              }),
              0);
}

const Case kCases[] = {
    // The capture buffer is written when it is full, so the first write is
    // large; a part write is not reported, the next write that stores
    // nothing is.
    {"capture", 0, "\x1b" "clog.txt\r", "LOG.TXT", "Disk full collecting text in LOG.TXT!", Lines, 0},
    {"capture", 0, "\x1b" "clog.txt\r", "LOG.TXT", "Disk full collecting text in LOG.TXT!", Lines, 5000},
    {"capture", 0, "\x1b" "clog.txt\r", "LOG.TXT", "Disk full collecting text in LOG.TXT!", Lines, 13999},
    {"ascii receive", 4, "\x1b" "rtext.txt\r", "TEXT.TXT", "Disk full, text lost", Lines, 0},
    {"ascii receive", 4, "\x1b" "rtext.txt\r", "TEXT.TXT", "Disk full, text lost", Lines, 511},
    {"ascii receive", 4, "\x1b" "rtext.txt\r", "TEXT.TXT", "Disk full, text lost", Lines, 1024},
    {"xmodem receive", 3, "\x1b" "rgot.bin\r", "GOT.BIN", "Disk full", Random, 0},
    {"xmodem receive", 3, "\x1b" "rgot.bin\r", "GOT.BIN", "Disk full", Random, 1},
    {"xmodem receive", 3, "\x1b" "rgot.bin\r", "GOT.BIN", "Disk full", Random, 1280},
    {"xmodem receive", 3, "\x1b" "rgot.bin\r", "GOT.BIN", "Disk full", Random, 9999},
    {"kermit receive", 5, "\x1b" "r*\r", "out.txt", "Disk Full, File Not Transferred", Plain, 0},
    {"kermit receive", 5, "\x1b" "r*\r", "out.txt", "Disk Full, File Not Transferred", Plain, 512},
    {"kermit receive", 5, "\x1b" "r*\r", "out.txt", "Disk Full, File Not Transferred", Plain, 7777},
};

INSTANTIATE_TEST_SUITE_P(Receives, DiskFullTest, ::testing::ValuesIn(kCases), Name);

}  // namespace
