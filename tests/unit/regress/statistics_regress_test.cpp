// Inputs the statistics fuzz target found: the announced size of a
// statistics block is the sender's to choose, up to the largest 32-bit
// number (bit 31 included: the size is unsigned); the clusters it needs
// must still be counted right.
#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "platform/sim/sim.h"
#include "support/program.h"
#include "xfer/receive_engine.h"

namespace {

std::string StatisticsBlock(uint32_t size) {
    std::string data(128, '\0');
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    data[24] = 3;
    unsigned sum = 0;
    for (unsigned char b : data) sum += b;
    return std::string("\x16\x00\xff", 3) + data + static_cast<char>(sum & 0xFF);
}

TEST(StatisticsRegress, HugeAnnouncedSizeIsRefusedForTheFreeSpace) {
    for (uint32_t size : {0x10000000u, 0x7FFFFC01u, 0x7FFFFF00u, 0x7FFFFFFFu, 0x80000064u, 0xFFFFFFFFu}) {
        Sim::reset();
        Sim::setTickLimit(2000000);
        StartProgram();
        Settings.transferMode = 3;
        Settings.useCrc = 1;
        FreeSpace.bytesPerCluster = 1024;
        FreeSpace.freeClusters = 65535;
        Sim::lineTake();
        // The statistics block answers the first request, EOT every later one.
        int asked = 0;
        Sim::setPeer([&asked, size] {
            if (Sim::lineTake().empty()) return;
            Sim::lineSend(asked++ == 0 ? StatisticsBlock(size) : std::string("\x04"));
        });
        // Answers for "Keep trying?" should the transfer go on.
        Sim::pushKeys(std::string(40, 'n'));
        const int16_t result = ReceiveOneFile("C:BIG.DAT", false);
        Sim::setPeer(nullptr);
        EXPECT_EQ(result, -1) << size;
        EXPECT_NE(Sim::screenRow(1).find("Not enough disk space for this file"), std::string::npos)
            << size << ": " << Sim::screenRow(1);
    }
}

}  // namespace
