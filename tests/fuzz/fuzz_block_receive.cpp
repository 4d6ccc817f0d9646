// The block receive engine and the MODEM7 name exchange against whatever a
// sender sends: the pieces of the input reach the line one at a time, each
// after the program has answered (or after a sender's time-out).  Checked:
// the receive command ends within bounded virtual time; a single receive
// makes only the file asked for and sends only ACK, NAK and "C" (and at
// the end, when it fails, the cancel: CANs and backspaces); a batch
// makes files only directly in the chosen directory, under names of the
// 8.3 length without separators, control characters or lower case; whatever
// a file holds came off the line as whole blocks (the last one cut only by
// a statistics block's size).  ReceiveBatchName alone: its result is 0, -1
// or a byte, and a name it returns has that form.
//
// Input: an options byte (bit 0: CRC; bits 1-2: XMODEM, MODEM7 or SOLVAR,
// or ReceiveBatchName alone; bit 3: a batch goes to the directory SUB),
// then the sender's pieces, each a length byte and its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "fuzz_support.h"
#include "platform/sim/sim.h"
#include "xfer/batch_names.h"
#include "xfer/block_commands.h"
#include "xfer/block_format.h"

namespace {

// The name a batch receive may make: at most 8 + dot + 3 characters that
// name a file inside one directory.  The name ReceiveBatchName gives always
// holds the dot; on the disk a trailing dot is gone.
void CheckReceivedName(const std::string& name, bool withDot) {
    FUZZ_CHECK(name.size() < kReceivedNameSize && (!withDot || name.find('.') != std::string::npos),
               "received name \"%s\"", name.c_str());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        FUZZ_CHECK(u > 0x20 && u < 0x7F && c != '/' && c != '\\' && c != ':' &&
                       !(c >= 'a' && c <= 'z'),
                   "character %d in the received name \"%s\"", u, name.c_str());
    }
}

// The file holds whole blocks as they came off the line; only the last may
// be shorter.
void CheckContent(const std::string& content, const std::string& delivered) {
    for (size_t at = 0; at < content.size(); at += Block::kDataSize) {
        const std::string block = content.substr(at, Block::kDataSize);
        FUZZ_CHECK(delivered.find(block) != std::string::npos,
                   "bytes %zu..%zu of a received file never came off the line", at,
                   at + block.size());
    }
}

void NamesAlone(Fuzz::Remote& sender) {
    sender.install();
    for (int calls = 0; !sender.exhausted() && calls < 64; ++calls) {
        char name[kReceivedNameSize + 8];
        std::memset(name, 'X', sizeof name);
        const int result = ReceiveBatchName(name);
        FUZZ_CHECK(result == 0 || result == -1 || (result > 0 && result <= 255),
                   "ReceiveBatchName gave %d", result);
        if (result == 0) {
            FUZZ_CHECK(std::memchr(name, 0, kReceivedNameSize) != nullptr,
                       "name longer than %d bytes", kReceivedNameSize);
            CheckReceivedName(name, true);
        }
    }
    sender.uninstall();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Fuzz::Input in(bytes, size);
    const uint8_t options = in.byte();
    Fuzz::Remote sender;
    while (!in.empty()) sender.pieces.push_back(in.chunk());

    Fuzz::StartProgramFresh(sender.budget() + 100000);
    Settings.useCrc = options & 1;
    const int kind = (options >> 1) & 3;
    if (kind == 3) {
        NamesAlone(sender);
        return 0;
    }
    static const uint16_t kModes[] = {3, 2, 1};
    Settings.transferMode = kModes[kind];
    const bool batch = kind != 0;
    const bool sub = batch && (options & 8) != 0;
    std::filesystem::create_directory(Fuzz::DriveDirectory() + "/SUB");
    Sim::pushKeys(!batch ? "received.dat\r" : sub ? "sub\r" : "*\r");
    sender.install();
    const int exit = Sim::runUntilExit([] { ReceiveBlockFiles(); });
    sender.uninstall();
    FUZZ_CHECK(exit == -1000, "the program exited (%d) during a receive", exit);
    Fuzz::ShowOutcome("receive", sender.sent);

    if (!batch) {
        // Requests and answers; the cancel (CANs and backspaces) only last.
        const size_t cancel = sender.sent.find(static_cast<char>(Block::kCan));
        for (unsigned char c : sender.sent.substr(0, cancel)) {
            FUZZ_CHECK(c == Block::kAck || c == Block::kNak || c == Block::kCrcRequest,
                       "byte %u sent by a single receive", c);
        }
        if (cancel != std::string::npos) {
            FUZZ_CHECK(sender.sent.find_first_not_of("\x18\x08", cancel) == std::string::npos,
                       "a single receive sent more after its cancel");
        }
    }
    const std::string prefix = sub ? "c/SUB/" : "c/";
    for (const std::string& entry : Fuzz::Entries(Fuzz::OuterDirectory())) {
        if (entry == "c/" || entry == "c/SUB/") continue;
        const bool inside = entry.compare(0, prefix.size(), prefix) == 0 &&
                            entry.find('/', prefix.size()) == std::string::npos;
        FUZZ_CHECK(inside, "file made outside the chosen directory: %s", entry.c_str());
        const std::string name = entry.substr(prefix.size());
        // A file received over one of the same name was kept as NAME.~N~.
        const size_t mark = name.rfind(".~");
        const bool backup = mark != std::string::npos && name.size() > mark + 3 && name.back() == '~' &&
                            name.find_first_not_of("0123456789", mark + 2) == name.size() - 1;
        if (batch) {
            CheckReceivedName(backup ? name.substr(0, mark) : name, false);
        } else {
            FUZZ_CHECK(name == "RECEIVED.DAT", "a single receive made %s", entry.c_str());
        }
        CheckContent(Fuzz::ReadFile(Fuzz::OuterDirectory() + "/" + entry), sender.delivered);
    }
    return 0;
}
