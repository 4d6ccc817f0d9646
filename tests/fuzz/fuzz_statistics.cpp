// The statistics block ahead of the data: a clean session of a statistics
// block whose 128 bytes come from the input, data blocks and EOT, received
// as a single file with the free space the input gives.  Checked: a file
// announced larger than the free space is refused at once and left empty;
// otherwise a file whose announced size the blocks cover is received with
// exactly that many bytes, the data as sent, and the date and time of the
// block when they are a real date and time; one the blocks fall short of
// is not reported as received and keeps every block.
//
// Input: an options byte (bit 0: CRC for the data blocks), the bytes per
// cluster and the free clusters (two bytes each, low first), the 128 bytes
// of the statistics block, the count of data blocks, then their data
// (filled with SUB at the end).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "fuzz_support.h"
#include "platform/dos.h"
#include "platform/sim/sim.h"
#include "xfer/receive_engine.h"

namespace {

constexpr char kSoh = 0x01, kEot = 0x04, kSyn = 0x16, kSub = 0x1A;

uint16_t Crc(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char b : data) {
        crc = static_cast<uint16_t>(crc ^ (b << 8));
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                      : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

std::string Wire(char header, int number, const std::string& data, bool crc) {
    std::string w(1, header);
    w += static_cast<char>(number & 0xFF);
    w += static_cast<char>(~number & 0xFF);
    w += data;
    if (crc) {
        const uint16_t c = Crc(data);
        w += static_cast<char>(c >> 8);
        w += static_cast<char>(c & 0xFF);
    } else {
        unsigned sum = 0;
        for (unsigned char b : data) sum += b;
        w += static_cast<char>(sum & 0xFF);
    }
    return w;
}

uint16_t Little16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                                 static_cast<unsigned char>(s[at + 1]) << 8);
}

// A DOS time and date that name a moment (days kept to 28 so that every
// month has them).
bool RealMoment(uint16_t time, uint16_t date) {
    const int seconds2 = time & 0x1F, minutes = (time >> 5) & 0x3F, hours = time >> 11;
    const int day = date & 0x1F, month = (date >> 5) & 0x0F, year = 1980 + (date >> 9);
    return seconds2 < 30 && minutes < 60 && hours < 24 && day >= 1 && day <= 28 && month >= 1 &&
           month <= 12 && year <= 2099;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Fuzz::Input in(bytes, size);
    const bool crc = (in.byte() & 1) != 0;
    const uint16_t cluster = static_cast<uint16_t>(in.byte() | in.byte() << 8);
    const uint16_t freeClusters = static_cast<uint16_t>(in.byte() | in.byte() << 8);
    std::string stats = in.take(128);
    stats.resize(128, '\0');
    const int blocks = in.byte() % 40;
    std::string data = in.rest();
    data.resize(128 * static_cast<size_t>(blocks), kSub);

    Fuzz::Remote sender;
    sender.pieces.push_back(Wire(kSyn, 0, stats, false));
    for (int b = 0; b < blocks; ++b) {
        const std::string part = data.substr(128 * static_cast<size_t>(b), 128);
        sender.pieces.push_back(Wire(kSoh, b + 1, part, crc));
    }
    sender.pieces.push_back(std::string(1, kEot));

    Fuzz::StartProgramFresh(sender.budget() + 100000);
    Settings.transferMode = 3;
    Settings.useCrc = crc ? 1 : 0;
    FreeSpace.bytesPerCluster = cluster;
    FreeSpace.freeClusters = freeClusters;
    sender.install();
    int16_t result = 0;
    const int exit =
        Sim::runUntilExit([&result] { result = ReceiveOneFile("C:RECEIVED.DAT", false); });
    sender.uninstall();
    FUZZ_CHECK(exit == -1000, "the program exited (%d) during a receive", exit);
    Fuzz::ShowOutcome("receive", sender.sent);

    // The announced size is unsigned, up to 4 GiB - 1.
    const int64_t announced = static_cast<int64_t>(static_cast<uint32_t>(Little16(stats, 0)) |
                                                   static_cast<uint32_t>(Little16(stats, 2)) << 16);
    const int64_t clusterBytes = cluster == 0 ? 65536 : cluster;
    const int64_t needed = (announced + clusterBytes - 1) / clusterBytes;
    const std::string path = Fuzz::DriveDirectory() + "/RECEIVED.DAT";
    const std::string received = Fuzz::ReadFile(path);
    if (needed > freeClusters) {
        FUZZ_CHECK(result == -1, "a file of %lld bytes for %lld free bytes was received",
                   static_cast<long long>(announced),
                   static_cast<long long>(freeClusters * clusterBytes));
        FUZZ_CHECK(received.empty(), "%zu bytes kept of a file refused for its size",
                   received.size());
        // Refused, the statistics block is not acknowledged: the sender is
        // told to stop (CANs, backspaces), and what it still sends is
        // swallowed, never taken.
        const size_t cancel = sender.sent.find(static_cast<char>(0x18));
        FUZZ_CHECK(sender.sent.find(static_cast<char>(0x06)) == std::string::npos,
                   "data blocks taken after the file was refused for its size");
        FUZZ_CHECK(cancel != std::string::npos &&
                       sender.sent.find_first_not_of("\x18\x08", cancel) == std::string::npos,
                   "the sender not told that the file was refused");
        return 0;
    }
    if (announced <= static_cast<int64_t>(data.size())) {
        FUZZ_CHECK(result == 0, "a clean transfer of %lld bytes failed",
                   static_cast<long long>(announced));
        FUZZ_CHECK(received == data.substr(0, static_cast<size_t>(announced)),
                   "%zu bytes kept of %lld announced", received.size(),
                   static_cast<long long>(announced));
        const uint16_t time = Little16(stats, 4);
        const uint16_t date = Little16(stats, 6);
        if (RealMoment(time, date)) {
            const int handle = Dos::open("C:RECEIVED.DAT", Dos::kRead);
            uint16_t t = 0;
            uint16_t d = 0;
            FUZZ_CHECK(handle > 0 && Dos::getFileTime(handle, &t, &d) == 0, "no file time");
            Dos::close(handle);
            FUZZ_CHECK(t == time && d == date, "file time %04x %04x, sent %04x %04x", t, d, time,
                       date);
        }
    } else {
        FUZZ_CHECK(result == -1, "a file short of its announced %lld bytes was reported received",
                   static_cast<long long>(announced));
        FUZZ_CHECK(received == data, "%zu bytes kept of %zu sent", received.size(), data.size());
    }
    return 0;
}
