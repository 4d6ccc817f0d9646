// The YMODEM receive command against whatever a sender sends, block 0
// above all: its name (any bytes, any length, a path, the name of a file
// already there), its size and time fields, and what follows.  The pieces
// of the input reach the line one at a time, each after the program has
// answered (or after a sender's time-out); when they run out the cancel key
// is typed.  Checked: the command ends within bounded virtual time (a
// cancel always ends); nothing is made outside the chosen directory, and
// names there hold no separator or control character; every file that was
// there before still holds its bytes, under its name or as the backup the
// window names; the program sends only requests, ACK, NAK, and the cancel
// (CAN and backspace).
//
// Input: an options byte (bit 0: ask with "G" to stream; bit 1: receive
// into the directory SUB), then the sender's pieces, each a length byte
// and its bytes.  A piece whose first byte is 1 is the rest framed as a
// block 0 (128 bytes with CRC-16, or 1,024 when longer); 2, the rest framed
// as the next data block; any other piece goes on the line as it is.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fuzz_support.h"
#include "platform/sim/sim.h"
#include "xfer/block_commands.h"
#include "xfer/block_format.h"

namespace {

constexpr uint8_t kBlockZero = 1;
constexpr uint8_t kDataBlock = 2;
constexpr uint8_t kBackspace = 0x08;

uint16_t Crc(const std::string& data) {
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

std::string Framed(int number, std::string data, uint8_t fill) {
    const bool longBlock = data.size() > static_cast<size_t>(Block::kDataSize);
    data.resize(longBlock ? Block::kLongSize : Block::kDataSize, static_cast<char>(fill));
    const uint16_t crc = Crc(data);
    std::string w;
    w += static_cast<char>(longBlock ? Block::kStx : Block::kSoh);
    w += static_cast<char>(number & 0xFF);
    w += static_cast<char>(~number & 0xFF);
    w += data;
    w += static_cast<char>(crc >> 8);
    w += static_cast<char>(crc & 0xFF);
    return w;
}

// The files on the drive before the receive: names a sender may well send.
const std::map<std::string, std::string> kBefore = {
    {"c/EXIST.BIN", "the bytes of EXIST.BIN, kept"},
    {"c/lower.txt", "the bytes of lower.txt, kept"},
    // Case twins: a name in any case must keep both.
    {"c/Readme", "the bytes of Readme, kept"},
    {"c/README", "the bytes of README, kept"},
    {"c/SUB/IN.DAT", "the bytes of SUB/IN.DAT, kept"},
    {"OUT.TXT", "outside the drive"},
};

void MakeFiles() {
    std::filesystem::create_directory(Fuzz::DriveDirectory() + "/SUB");
    for (const auto& [name, content] : kBefore) {
        std::ofstream(Fuzz::OuterDirectory() + "/" + name, std::ios::binary) << content;
    }
}

bool Before(const std::string& entry) { return kBefore.count(entry) != 0; }

// A file that was there holds its bytes still, or a file beside it does.
void CheckKept(const std::vector<std::string>& entries) {
    for (const auto& [name, content] : kBefore) {
        const std::string directory = name.substr(0, name.rfind('/') + 1);
        bool found = false;
        for (const std::string& entry : entries) {
            if (entry.compare(0, directory.size(), directory) != 0 || entry.back() == '/') continue;
            if (Fuzz::ReadFile(Fuzz::OuterDirectory() + "/" + entry) == content) found = true;
        }
        FUZZ_CHECK(found, "the bytes of %s are lost", name.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Fuzz::Input in(bytes, size);
    const uint8_t options = in.byte();
    Fuzz::Remote sender;
    int number = 1;
    while (!in.empty()) {
        std::string piece = in.chunk();
        const uint8_t kind = piece.empty() ? 0 : static_cast<uint8_t>(piece[0]);
        if (kind == kBlockZero) {
            piece = Framed(0, piece.substr(1), 0);
            number = 1;
        } else if (kind == kDataBlock) {
            piece = Framed(number++, piece.substr(1), Block::kSub);
        }
        sender.pieces.push_back(piece);
    }

    Fuzz::StartProgramFresh(sender.budget() + 100000);
    MakeFiles();
    Settings.transferMode = 6;
    Settings.ymodemStreaming = options & 1;
    const bool sub = (options & 2) != 0;
    Sim::pushKeys(sub ? "sub\r" : "*\r");
    sender.install();
    const int exit = Sim::runUntilExit([] { ReceiveBlockFiles(); });
    sender.uninstall();
    FUZZ_CHECK(exit == -1000, "the program exited (%d) during a receive", exit);
    Fuzz::ShowOutcome("ymodem receive", sender.sent);

    for (unsigned char c : sender.sent) {
        FUZZ_CHECK(c == Block::kAck || c == Block::kNak || c == Block::kCrcRequest ||
                       c == Block::kStreamRequest || c == Block::kCan || c == kBackspace,
                   "byte %u sent by a YMODEM receive", c);
    }
    const std::string prefix = sub ? "c/SUB/" : "c/";
    const std::vector<std::string> entries = Fuzz::Entries(Fuzz::OuterDirectory());
    for (const std::string& entry : entries) {
        if (entry == "c/" || entry == "c/SUB/" || Before(entry)) continue;
        const bool inside = entry.compare(0, prefix.size(), prefix) == 0 &&
                            entry.find('/', prefix.size()) == std::string::npos;
        FUZZ_CHECK(inside, "file made outside the chosen directory: %s", entry.c_str());
        for (unsigned char c : entry.substr(prefix.size())) {
            FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != '\\' && c != ':',
                       "character %u in the received name %s", c, entry.c_str());
        }
    }
    CheckKept(entries);
    return 0;
}
