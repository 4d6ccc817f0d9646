// KERMIT packets and packet data.  ReadPacket over whatever the line
// carries: every packet it returns has a length of 0 to 94, a sequence
// number of 0 to 63, a terminated data field, and was really on the line
// with a good check.  The data of each packet through CheckData and
// DecodeData: a field CheckData accepts decodes, on the disk, to what the
// protocol's prefix rules give.  And the encoder with the same negotiated
// parameters: a file encoded with EncodeData fills fields of at most the
// fill limit and 5 more characters, and decodes back to the same bytes.
//
// Input: an options byte (bit 0: parity, so the line is seven-bit), the
// peer's send-init parameter field (a length byte and its bytes), the file
// for the round trip (a length byte and its bytes), then the line.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "fuzz_support.h"
#include "kermit/kermit_codec.h"
#include "kermit/kermit_packet.h"
#include "machine/comm_port.h"
#include "platform/dos.h"
#include "platform/sim/sim.h"

namespace {

int Fold(unsigned sum) {
    sum &= 0xFF;
    return static_cast<int>((sum + ((sum & 0xC0) >> 6)) & 0x3F);
}

// The wire form of a packet without pads and EOL: mark to check.
std::string Frame(uint8_t type, int seq, const uint8_t* data, int length) {
    std::string f(1, '\x01');
    f += static_cast<char>(length + 3 + 32);
    f += static_cast<char>(seq + 32);
    f += static_cast<char>(type);
    f.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    unsigned sum = 0;
    for (size_t i = 1; i < f.size(); ++i) sum += static_cast<unsigned char>(f[i]);
    f += static_cast<char>(Fold(sum) + 32);
    return f;
}

// The prefix rules of the protocol, on their own: false when a prefix
// sequence is cut off or a repeat count lies below the blank.
bool ReferenceDecode(const uint8_t* d, int length, std::string* out) {
    const KermitTransferRecord& k = KermitTransfer;
    int i = 0;
    while (i < length) {
        int a = d[i++];
        int count = 1;
        if (k.repeating && a == k.repeatPrefix) {
            if (i + 2 > length || d[i] < 32) return false;
            count = d[i] - 32;
            if (count == 0) count = 1;
            a = d[i + 1];
            i += 2;
        }
        int high = 0;
        if (k.binQuoting && a == k.binQuote) {
            if (i >= length) return false;
            high = 0x80;
            a = d[i++];
        }
        if (a == k.ctlQuote) {
            if (i >= length) return false;
            a = d[i++];
            const int low = a & 0x7F;
            if ((low >= 0x40 && low <= 0x5F) || low == 0x3F) a ^= 64;
        }
        out->append(static_cast<size_t>(count), static_cast<char>(a | high));
    }
    return true;
}

bool Prefix(uint16_t c) { return (c >= 33 && c <= 62) || (c >= 96 && c <= 126); }

// Prefixes a peer may choose by the protocol: printable, and all different.
bool SaneParameters() {
    const KermitTransferRecord& k = KermitTransfer;
    if (!Prefix(k.ctlQuote)) return false;
    if (k.repeating && (!Prefix(k.repeatPrefix) || k.repeatPrefix == k.ctlQuote)) return false;
    if (k.binQuoting && (!Prefix(k.binQuote) || k.binQuote == k.ctlQuote ||
                         (k.repeating && k.binQuote == k.repeatPrefix))) {
        return false;
    }
    return true;
}

void OpenForWriting(const char* name) {
    const int handle = Dos::create(name);
    FUZZ_CHECK(handle > 0, "cannot create %s", name);
    KermitFile.handle = static_cast<uint16_t>(handle);
    KermitFile.position = 0;
    KermitFile.count = 0;
    KermitFile.failed = false;
}

std::string CloseAndRead(const char* name) {
    FlushFile();
    CloseKermitFile();
    return Fuzz::ReadFile(Fuzz::DriveDirectory() + "/" + name);
}

void ReadTheLine(const std::string& line) {
    std::string masked = line;
    if (Settings.parity != 0) {
        for (char& c : masked) c = static_cast<char>(c & 0x7F);
    }
    Sim::lineSend(line);
    OpenForWriting("LINE.OUT");
    std::string expected;
    uint8_t data[kKermitMaxData + 1];
    for (size_t reads = 0; reads <= line.size() + 1; ++reads) {
        int length = -1;
        int seq = -1;
        const uint8_t type = ReadPacket(&length, &seq, data);
        if (type == 0) {
            if (CommPort::available() == 0) break;
            continue;
        }
        FUZZ_CHECK(length >= 0 && length <= kKermitMaxData, "packet length %d", length);
        FUZZ_CHECK(data[length] == 0, "data field not terminated");
        FUZZ_CHECK(masked.find(Frame(type, seq, data, length)) != std::string::npos,
                   "packet %c %d of %d characters is not on the line", type, seq, length);
        std::string decoded;
        const bool good = ReferenceDecode(data, length, &decoded);
        const int check = CheckData(data, length);
        FUZZ_CHECK((check == 0) == good, "CheckData %d for a field the rules find %s", check,
                   good ? "good" : "bad");
        if (check == 0) {
            DecodeData(data, length);
            expected += decoded;
        }
    }
    const std::string written = CloseAndRead("LINE.OUT");
    FUZZ_CHECK(written == expected, "decoded %zu bytes to disk, the rules give %zu",
               written.size(), expected.size());
}

void RoundTrip(const std::string& file) {
    {
        std::ofstream out(Fuzz::DriveDirectory() + "/SOURCE", std::ios::binary);
        out << file;
    }
    const int handle = Dos::open("SOURCE", Dos::kRead);
    FUZZ_CHECK(handle > 0, "cannot open the source file");
    KermitTransferRecord& k = KermitTransfer;
    KermitFile.handle = static_cast<uint16_t>(handle);
    KermitFile.position = 0;
    KermitFile.count = 0;
    k.current = -1;
    k.lookahead = -1;
    k.repeatCount = 0;
    const bool sane = SaneParameters();
    std::vector<std::string> fields;
    for (size_t packets = 0;; ++packets) {
        FUZZ_CHECK(packets <= file.size() + 1, "the encoder does not come to an end");
        const int n = EncodeData();
        if (n == 0) break;
        FUZZ_CHECK(n > 0 && n <= kKermitMaxData && n == k.outLength, "field of %d", n);
        // One source byte adds at most 6 characters (a run of two eight-bit
        // control characters under eight-bit prefixing) while the prefixes
        // are distinct.
        FUZZ_CHECK(!sane || n <= k.fillLimit + 5,
                   "field of %d characters for a fill limit of %d", n, k.fillLimit);
        fields.emplace_back(reinterpret_cast<const char*>(k.outData), static_cast<size_t>(n));
    }
    CloseKermitFile();
    if (!sane) return;
    k.repeatCount = 0;
    OpenForWriting("TRIP.OUT");
    for (const std::string& f : fields) {
        const auto* d = reinterpret_cast<const uint8_t*>(f.data());
        FUZZ_CHECK(CheckData(d, static_cast<int>(f.size())) == 0, "an encoded field is refused");
        DecodeData(d, static_cast<int>(f.size()));
    }
    const std::string back = CloseAndRead("TRIP.OUT");
    FUZZ_CHECK(back == file, "%zu bytes encoded came back as %zu", file.size(), back.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Fuzz::Input in(bytes, size);
    Fuzz::StartProgramFresh(10000000);
    const uint8_t options = in.byte();
    Settings.parity = (options & 1) != 0 ? 2 : 0;
    // The classic link: the checks below know its framing.
    Settings.kermitPacketLength = 94;
    Settings.kermitWindow = 1;
    Settings.kermitCheck = 1;
    Settings.kermitStreaming = 0;
    Settings.kermitAttributes = 0;
    ResetKermitTransfer();
    const std::string init = in.chunk();
    if (!init.empty()) {
        AdoptInitParams(reinterpret_cast<const uint8_t*>(init.data()),
                        static_cast<int>(init.size()), true);
    }
    const std::string file = in.chunk();
    ReadTheLine(in.rest());
    RoundTrip(file);
    return 0;
}
