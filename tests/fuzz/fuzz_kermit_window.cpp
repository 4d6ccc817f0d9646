// The KERMIT receive command on the link beyond the classic one: the
// send-init exchange is done first with a C-Kermit's fields (long packets,
// a window, block check 2 or 3, attributes, streaming when chosen), then
// the sender's pieces reach the line one at a time, each after the program
// has answered (or after a sender's time-out).  So that the input reaches
// the window and the extended-length packets, a piece can be a packet that
// is framed here with the agreed block check (extended when long),
// optionally damaged.  Checked: the command comes to an end within bounded
// virtual time and leaves no file open; every file it made lies directly in
// the current directory under a name as C-Kermit converts names; and
// everything it sent is well-formed: SOH, a length (extended with a good
// header check), a sequence number of 0 to 63, type Y or N (or E, telling the
// sender the end, after which nothing else goes), the block
// check of the link (1 before the exchange and for answers to a send-init).
//
// Input: an options byte (bit 0: block check 2 rather than 3; bit 1: a
// window of 4 rather than 30; bit 2: streaming; bit 3: even parity), then
// the sender's pieces, each a length byte and its bytes.  A piece whose
// first byte has bit 7 set is sent as the rest of its bytes.  Otherwise the
// first byte is k, then come the type, the sequence number (its low six
// bits) and the data; the data are repeated (k & 31) + 1 times, and with
// bit 6 of k set one byte of the framed packet is damaged.
#include <cstddef>
#include <cstdint>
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

uint16_t Crc(const std::string& bytes) {
    uint16_t crc = 0;
    for (unsigned char ch : bytes) {
        unsigned c = ch;
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>(((crc ^ c) & 1) != 0 ? (crc >> 1) ^ 0x8408 : crc >> 1);
            c >>= 1;
        }
    }
    return crc;
}

char Tc(int x) { return static_cast<char>(x + 32); }

std::string CheckChars(const std::string& lenToData, int check) {
    unsigned sum = 0;
    for (unsigned char c : lenToData) sum += c;
    if (check == 3) {
        const uint16_t crc = Crc(lenToData);
        return {Tc((crc >> 12) & 0x0F), Tc((crc >> 6) & 0x3F), Tc(crc & 0x3F)};
    }
    if (check == 2) return {Tc(static_cast<int>((sum >> 6) & 0x3F)), Tc(static_cast<int>(sum & 0x3F))};
    return {Tc(Fold(sum))};
}

// A packet as a sender frames it: classic LEN when it fits, else extended.
std::string Frame(char type, int seq, const std::string& data, int check) {
    std::string body;
    if (data.size() + 2 + static_cast<size_t>(check) <= 94) {
        body = {Tc(static_cast<int>(data.size()) + 2 + check), Tc(seq), type};
    } else {
        const int n = static_cast<int>(data.size()) + check;
        body = {Tc(0), Tc(seq), type, Tc(n / 95), Tc(n % 95)};
        body += Tc(Fold(static_cast<unsigned char>(body[0]) + static_cast<unsigned char>(body[1]) +
                        static_cast<unsigned char>(body[2]) + static_cast<unsigned char>(body[3]) +
                        static_cast<unsigned char>(body[4])));
    }
    body += data;
    return "\x01" + body + CheckChars(body, check) + "\r";
}

// Every packet the program sent is a well-formed answer with the check of
// the link; the first one, the answer to the send-init, with check 1.
void CheckSentPackets(std::string sent, int check, bool streaming) {
    if (Settings.parity != 0) {
        for (char& c : sent) c = static_cast<char>(c & 0x7F);
    }
    size_t i = 0;
    bool exchanged = false;
    bool ended = false;
    while ((i = sent.find('\x01', i)) != std::string::npos) {
        if (i + 1 >= sent.size() || sent[i + 1] == '\x01') {
            ++i;
            continue;
        }
        FUZZ_CHECK(i + 4 < sent.size(), "packet cut off at %zu", i);
        const int len = static_cast<unsigned char>(sent[i + 1]) - 32;
        const int seq = static_cast<unsigned char>(sent[i + 2]) - 32;
        const char type = sent[i + 3];
        // Check 1 before the exchange is done, and on the answers to a
        // send-init (which carry the parameters), else the link's check.
        int c = exchanged ? check : 1;
        if (exchanged && type == 'Y' && len >= 2 + 1 + 9 && len <= 2 + 1 + 18 &&
            sent.compare(i + 1 + static_cast<size_t>(len), 1, CheckChars(sent.substr(i + 1, static_cast<size_t>(len)), 1)) == 0) {
            c = 1;
        }
        size_t dataAt = i + 4;
        int dataLength = len - 2 - c;
        if (len == 0) {
            FUZZ_CHECK(i + 6 < sent.size(), "extended header cut off at %zu", i);
            const std::string head = sent.substr(i + 1, 5);
            unsigned sum = 0;
            for (unsigned char ch : head) sum += ch;
            FUZZ_CHECK(static_cast<unsigned char>(sent[i + 6]) - 32 == Fold(sum),
                       "bad header check at %zu", i);
            dataLength = (static_cast<unsigned char>(sent[i + 4]) - 32) * 95 +
                         (static_cast<unsigned char>(sent[i + 5]) - 32) - c;
            dataAt = i + 7;
        }
        FUZZ_CHECK(dataLength >= 0 && dataLength <= kKermitMaxLong, "packet length %d at %zu",
                   dataLength, i);
        FUZZ_CHECK(dataAt + static_cast<size_t>(dataLength + c) <= sent.size(),
                   "packet cut off at %zu", i);
        FUZZ_CHECK(seq >= 0 && seq <= 63, "sequence number %d sent", seq);
        FUZZ_CHECK(type == 'Y' || type == 'N' || type == 'E', "packet of type %d sent", type);
        FUZZ_CHECK(!ended || type == 'E', "packet of type %d sent after an error packet", type);
        ended = type == 'E';
        // A streaming sender is never sent a negative acknowledgement.
        FUZZ_CHECK(!(streaming && exchanged && KermitTransfer.streaming && type == 'N'),
                   "a NAK sent to a streaming sender at %zu", i);
        const std::string lenToData = sent.substr(i + 1, dataAt - i - 1 + static_cast<size_t>(dataLength));
        FUZZ_CHECK(sent.compare(dataAt + static_cast<size_t>(dataLength), static_cast<size_t>(c),
                                CheckChars(lenToData, c)) == 0,
                   "bad check on a packet sent at %zu", i);
        if (type == 'Y' && seq == 0 && c == 1 && dataLength >= 9) exchanged = true;
        i = dataAt + static_cast<size_t>(dataLength + c);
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
    const int check = (options & 1) != 0 ? 2 : 3;
    const bool small = (options & 2) != 0;
    const bool streaming = (options & 4) != 0;

    Fuzz::Remote sender;
    // C-Kermit's send-init: 94, time-out 15, CR, "#", "Y", the check, "~",
    // attributes, windows and long packets, the window, 3999, no
    // checkpoints, WHATAMI with streaming.
    std::string init = "~/ @-#Y3~^>J)0___N";
    init[7] = static_cast<char>('0' + check);
    if (small) init[10] = Tc(4);
    sender.pieces.push_back(Frame('S', 0, init, 1));
    while (!in.empty()) {
        const std::string piece = in.chunk();
        if (piece.empty()) continue;
        const unsigned char k = static_cast<unsigned char>(piece[0]);
        if ((k & 0x80) != 0 || piece.size() < 3) {
            sender.pieces.push_back(piece.substr(1));
            continue;
        }
        std::string data;
        for (int n = 0; n <= (k & 31); ++n) data += piece.substr(3);
        if (data.size() > static_cast<size_t>(kKermitMaxLong)) data.resize(kKermitMaxLong);
        std::string framed = Frame(piece[1], static_cast<unsigned char>(piece[2]) & 63, data, check);
        if ((k & 0x40) != 0) framed[1 + (static_cast<unsigned char>(piece[2]) % (framed.size() - 1))] ^= 0x10;
        sender.pieces.push_back(framed);
    }

    Fuzz::StartProgramFresh(sender.budget() + 100000);
    Settings.transferMode = 5;
    Settings.kermitPacketLength = 9024;
    Settings.kermitWindow = 31;
    Settings.kermitCheck = 3;
    Settings.kermitStreaming = streaming ? 2 : 0;
    Settings.kermitAttributes = 1;
    Settings.parity = (options & 8) != 0 ? 2 : 0;
    Sim::pushKeys("*\r");
    sender.install();
    const int exit = Sim::runUntilExit([] { ReceiveFiles(); });
    sender.uninstall();
    FUZZ_CHECK(exit == -1000, "the program exited (%d) during a receive", exit);
    Fuzz::ShowOutcome("receive", sender.sent);

    FUZZ_CHECK(KermitFile.handle == 0, "a file is left open");
    for (const std::string& entry : Fuzz::Entries(Fuzz::OuterDirectory())) {
        if (entry == "c/") continue;
        const bool inside = entry.compare(0, 2, "c/") == 0 && entry.find('/', 2) == std::string::npos;
        FUZZ_CHECK(inside, "file made outside the chosen directory: %s", entry.c_str());
        FUZZ_CHECK(ConvertedName(entry.substr(2)), "name not converted: %s", entry.c_str());
    }
    if (KermitTransfer.peerKnown && KermitTransfer.eol != 1 && KermitTransfer.padChar != 1) {
        CheckSentPackets(sender.sent, KermitTransfer.agreedCheck, KermitTransfer.streaming);
    }
    return 0;
}
