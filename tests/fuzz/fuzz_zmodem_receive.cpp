// The ZMODEM receive against whatever a sender sends, started by the r
// command or by the start header arriving in the terminal (no key pressed):
// the pieces of the input reach the line one at a time, each after the
// program has answered (or after a sender's time-out); when they run out the
// cancel key is typed.  Checked: the receive comes to an end within bounded
// virtual time (a cancel always ends it) and leaves no file open; every file
// lies directly in the chosen directory under a name without a leading dot
// or a control character; and the file that was there before is still in
// the drive whole, under its name or a backup's, or, when resume is allowed,
// at the start of a file that a resume continued.
//
// Input: an options byte (bit 0: the start header arrives in the terminal
// instead of the r command; bit 1: the r command names the directory SUB;
// bit 2: resume allowed), then the sender's pieces, each a length byte and
// its bytes.  A piece's first byte says how the target frames the rest
// (kind % 8): 0 as it is; 1 a hex header, 2 a binary header with CRC-32, 3
// with CRC-16 (a type byte and four bytes); 4 a CRC-32 binary header and 5
// a CRC-16 one followed by a data subpacket, 6 a CRC-32 subpacket alone, 7 a
// hex header and a CRC-16 subpacket (an end byte, then the data).  So the
// frames come with good checks, and the fuzzer finds their contents.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "fuzz_support.h"
#include "platform/dos.h"
#include "platform/sim/sim.h"
#include "support/program.h"
#include "zmodem/zmodem.h"
#include "zmodem/zmodem_frame.h"

namespace {

constexpr uint8_t kDle = 0x18;
const std::string kKeptName = "keep.bin";
const int64_t kKeptSeconds = 01234567012;

std::string Original() {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "the user's own file, line " + std::to_string(i) + "\n";
    return s;
}

std::string Escape(const std::string& data) {
    std::string out;
    for (unsigned char c : data) {
        const unsigned low = c & 0x7F;
        if (low == 0x18 || low == 0x10 || low == 0x11 || low == 0x13) {
            out += static_cast<char>(kDle);
            out += static_cast<char>(c ^ 0x40);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Hex(const std::string& raw) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Crc16Bytes(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char c : data) crc = Zmodem::Crc16(crc, c);
    return std::string{static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

std::string Crc32Bytes(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) crc = Zmodem::Crc32(crc, c);
    crc = ~crc;
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
    return out;
}

// A header from a type byte and four bytes; format 'A', 'B' or 'C'.
std::string Header(char format, std::string raw) {
    raw.resize(5, '\0');
    raw[0] = static_cast<char>(static_cast<unsigned char>(raw[0]) % 20);
    if (format == 'B') return std::string("**\x18" "B") + Hex(raw + Crc16Bytes(raw)) + "\r\x8a\x11";
    const std::string check = format == 'C' ? Crc32Bytes(raw) : Crc16Bytes(raw);
    return std::string("*\x18") + format + Escape(raw + check);
}

std::string Subpacket(bool crc32, const std::string& body) {
    static const char ends[] = "hijk";
    const char end = body.empty() ? 'k' : ends[static_cast<unsigned char>(body[0]) % 4];
    const std::string data = body.empty() ? "" : body.substr(1);
    const std::string check = crc32 ? Crc32Bytes(data + end) : Crc16Bytes(data + end);
    return Escape(data) + static_cast<char>(kDle) + end + Escape(check);
}

std::string Frame(const std::string& piece) {
    if (piece.empty()) return piece;
    const int kind = static_cast<unsigned char>(piece[0]) % 8;
    const std::string rest = piece.substr(1);
    const std::string head = rest.substr(0, 5);
    const std::string body = rest.size() > 5 ? rest.substr(5) : "";
    switch (kind) {
        case 1: return Header('B', head);
        case 2: return Header('C', head);
        case 3: return Header('A', head);
        case 4: return Header('C', head) + Subpacket(true, body);
        case 5: return Header('A', head) + Subpacket(false, body);
        case 6: return Subpacket(true, rest);
        case 7: return Header('B', head) + Subpacket(false, body);
        default: return rest;
    }
}

void CheckName(const std::string& name, const std::string& entry) {
    FUZZ_CHECK(!name.empty() && name[0] != '.', "hidden or empty name made: %s", entry.c_str());
    for (unsigned char c : name) {
        FUZZ_CHECK(c >= 0x20 && c != 0x7F, "control character %u in a name made: %s", c, entry.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Fuzz::Input in(bytes, size);
    const uint8_t options = in.byte();
    Fuzz::Remote sender;
    while (!in.empty()) sender.pieces.push_back(Frame(in.chunk()));

    Fuzz::StartProgramFresh(sender.budget() + 100000);
    Settings.transferMode = 7;
    const bool resume = (options & 4) != 0;
    Settings.zmodemResume = resume ? 1 : 0;
    const bool fromTerminal = (options & 1) != 0;
    const bool sub = !fromTerminal && (options & 2) != 0;
    std::filesystem::create_directory(Fuzz::DriveDirectory() + "/SUB");
    const std::string original = Original();
    const std::string keptPath = (sub ? "SUB/" : "") + kKeptName;
    {
        const int h = Dos::create(keptPath.c_str());
        FUZZ_CHECK(h >= 0, "cannot make %s", keptPath.c_str());
        Dos::write(h, original.data(), static_cast<unsigned>(original.size()));
        Dos::setFileSeconds(h, kKeptSeconds);
        Dos::close(h);
    }
    int exit = 0;
    if (fromTerminal) {
        TakeBannerAway();
        // A remote's sz: its start header arrives while the program is the
        // terminal, and the receive begins with no key pressed.
        Sim::lineSend(Header('B', std::string(5, '\0')));
        sender.install();
        exit = Sim::runUntilExit([] { RunPasses(4); });
    } else {
        Sim::pushKeys(sub ? "SUB\\\r" : "*\r");
        sender.install();
        exit = Sim::runUntilExit([] { ReceiveZmodemFiles(); });
    }
    sender.uninstall();
    FUZZ_CHECK(exit == -1000, "the program exited (%d) during a receive", exit);
    Fuzz::ShowOutcome("receive", sender.sent);

    FUZZ_CHECK(ZmodemTransfer.file < 0, "a file is left open");
    const std::string prefix = sub ? "c/SUB/" : "c/";
    bool originalKept = false;
    for (const std::string& entry : Fuzz::Entries(Fuzz::OuterDirectory())) {
        if (entry == "c/" || entry == "c/SUB/") continue;
        const bool inside = entry.compare(0, prefix.size(), prefix) == 0 &&
                            entry.find('/', prefix.size()) == std::string::npos;
        FUZZ_CHECK(inside, "file made outside the chosen directory: %s", entry.c_str());
        CheckName(entry.substr(prefix.size()), entry);
        const std::string content = Fuzz::ReadFile(Fuzz::OuterDirectory() + "/" + entry);
        // Only an allowed resume may add to it.
        if (resume ? content.compare(0, original.size(), original) == 0 : content == original)
            originalKept = true;
    }
    FUZZ_CHECK(originalKept, "the contents of %s are gone or grown%s", keptPath.c_str(),
               resume ? "" : " without a resume allowed");
    return 0;
}
