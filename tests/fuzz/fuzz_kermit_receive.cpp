// The KERMIT receive command against whatever a sender sends: the pieces of
// the input reach the line one at a time, each after the program has
// answered (or after a sender's time-out).  Checked: the command comes to
// an end within bounded virtual time and leaves no file open; every file it
// made lies directly in the directory the user gave, under a name as C-Kermit
// converts names; and everything it sent is well-formed: SOH, a printable
// length, a sequence number of 0 to 63, type Y or N (or E, telling the
// sender the end, after which nothing else goes), a good check.
//
// Input: an options byte (bit 0: even parity, bit 1: files go to the
// directory SUB rather than the current one), then the sender's pieces,
// each a length byte and its bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "fuzz_support.h"
#include "kermit/kermit_commands.h"
#include "kermit/kermit_packet.h"
#include "platform/sim/sim.h"

namespace {

int Fold(unsigned sum) {
    sum &= 0xFF;
    return static_cast<int>((sum + ((sum & 0xC0) >> 6)) & 0x3F);
}

// Every packet in what the program sent is an acknowledgement with a good
// check.  Pads and EOL between packets are skipped.
void CheckSentPackets(std::string sent) {
    if (Settings.parity != 0) {
        for (char& c : sent) c = static_cast<char>(c & 0x7F);
    }
    size_t i = 0;
    bool ended = false;
    while ((i = sent.find('\x01', i)) != std::string::npos) {
        if (i + 1 >= sent.size() || sent[i + 1] == '\x01') {
            ++i;  // a pad, or an EOL, of SOH
            continue;
        }
        FUZZ_CHECK(i + 3 < sent.size(), "packet cut off at %zu", i);
        const int len = static_cast<unsigned char>(sent[i + 1]) - 32;
        FUZZ_CHECK(len >= 3 && len <= 94, "packet length character %d at %zu", len + 32, i);
        FUZZ_CHECK(i + 1 + static_cast<size_t>(len) < sent.size(), "packet cut off at %zu", i);
        const int seq = static_cast<unsigned char>(sent[i + 2]) - 32;
        const char type = sent[i + 3];
        FUZZ_CHECK(seq >= 0 && seq <= 63, "sequence number %d sent", seq);
        FUZZ_CHECK(type == 'Y' || type == 'N' || type == 'E', "packet of type %d sent", type);
        FUZZ_CHECK(!ended || type == 'E', "packet of type %d sent after an error packet", type);
        ended = type == 'E';
        unsigned sum = 0;
        for (int k = 1; k < len + 1; ++k) sum += static_cast<unsigned char>(sent[i + k]);
        const int check = static_cast<unsigned char>(sent[i + 1 + len]) - 32;
        FUZZ_CHECK(check == Fold(sum), "bad check on a packet sent at %zu", i);
        i += 2 + static_cast<size_t>(len);
    }
}

bool HasLowerCase(const std::string& s) {
    for (char c : s) {
        if (c >= 'a' && c <= 'z') return true;
    }
    return false;
}

// Names are stored as C-Kermit converts them: one with upper-case letters
// and no lower-case letter would have been turned to lower case.
bool ConvertedName(const std::string& s) {
    for (char c : s) {
        if (c >= 'A' && c <= 'Z') return HasLowerCase(s);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Fuzz::Input in(bytes, size);
    const uint8_t options = in.byte();
    Fuzz::Remote sender;
    while (!in.empty()) sender.pieces.push_back(in.chunk());

    Fuzz::StartProgramFresh(sender.budget() + 100000);
    Settings.transferMode = 5;
    // The classic link: the checks below know its framing.
    Settings.kermitPacketLength = 94;
    Settings.kermitWindow = 1;
    Settings.kermitCheck = 1;
    Settings.kermitStreaming = 0;
    Settings.kermitAttributes = 0;
    Settings.parity = (options & 1) != 0 ? 2 : 0;
    const bool sub = (options & 2) != 0;
    std::filesystem::create_directory(Fuzz::DriveDirectory() + "/SUB");
    Sim::pushKeys(sub ? "SUB\\\r" : "*\r");
    sender.install();
    const int exit = Sim::runUntilExit([] { ReceiveFiles(); });
    sender.uninstall();
    FUZZ_CHECK(exit == -1000, "the program exited (%d) during a receive", exit);
    Fuzz::ShowOutcome("receive", sender.sent);

    FUZZ_CHECK(KermitFile.handle == 0, "a file is left open");
    const std::string prefix = sub ? "c/SUB/" : "c/";
    for (const std::string& entry : Fuzz::Entries(Fuzz::OuterDirectory())) {
        if (entry == "c/" || entry == "c/SUB/") continue;
        const bool inside = entry.compare(0, prefix.size(), prefix) == 0 &&
                            entry.find('/', prefix.size()) == std::string::npos;
        FUZZ_CHECK(inside, "file made outside the chosen directory: %s", entry.c_str());
        FUZZ_CHECK(ConvertedName(entry.substr(prefix.size())), "name not converted: %s",
                   entry.c_str());
    }
    if (KermitTransfer.eol != 1 && KermitTransfer.padChar != 1) CheckSentPackets(sender.sent);
    return 0;
}
