// XMODEM blocks on the wire: numbers, the CRC register and the checksum,
// the bytes discarded before the check, and reading a block's data.
#include <cstring>

#include "machine/comm_port.h"
#include "xfer/block_format.h"
#include "xfer_fixture.h"

using namespace xt;

namespace {

class BlockTest : public XferTest {};

TEST_F(BlockTest, NumbersTravelAsLowByteAndComplement) {
    struct Case {
        uint16_t number;
        uint8_t low;
        uint8_t complement;
    };
    const std::string data = RandomBytes(128, 7);
    for (const Case c : {Case{1, 0x01, 0xFE}, Case{255, 0xFF, 0x00}, Case{256, 0x00, 0xFF},
                         Case{257, 0x01, 0xFE}}) {
        for (bool crc : {true, false}) {
            SendBlock(SOH, c.number, reinterpret_cast<const uint8_t*>(data.data()), crc);
            const std::string w = Sim::lineTake();
            ASSERT_EQ(w.size(), crc ? 133u : 132u);
            EXPECT_EQ(static_cast<uint8_t>(w[1]), c.low) << c.number;
            EXPECT_EQ(static_cast<uint8_t>(w[2]), c.complement) << c.number;
            EXPECT_EQ(w, Wire(SOH, c.number, data, crc)) << c.number << (crc ? " crc" : " sum");
        }
    }
    SendBlock(SYN, 0, reinterpret_cast<const uint8_t*>(data.data()), false);
    EXPECT_EQ(Sim::lineTake(), Wire(SYN, 0, data, false));
}

TEST_F(BlockTest, CrcRegisterGivesTheCheckValueAndEndsAtZeroOverAGoodBlock) {
    CrcReset();
    for (char c : std::string("123456789")) CrcUpdate(static_cast<uint8_t>(c));
    EXPECT_EQ(CrcFinish(), 0x31C3);

    const std::string data = RandomBytes(128, 11);
    const uint16_t crc = ReferenceCrc(data);
    CrcReset();
    for (unsigned char c : data) CrcUpdate(c);
    CrcUpdate(static_cast<uint8_t>(crc >> 8));
    CrcUpdate(static_cast<uint8_t>(crc & 0xFF));
    EXPECT_EQ(CrcValue(), 0);
}

TEST_F(BlockTest, AllZeroBlockHasZeroChecks) {
    const uint8_t zeros[128] = {};
    SendBlock(SOH, 1, zeros, true);
    std::string w = Sim::lineTake();
    EXPECT_EQ(w.substr(131), std::string(2, '\0'));
    SendBlock(SOH, 1, zeros, false);
    w = Sim::lineTake();
    EXPECT_EQ(w.substr(131), std::string(1, '\0'));
}

TEST_F(BlockTest, BytesArrivingDuringTheBlockAreDiscardedBeforeTheCheck) {
    // An early NAK in the middle of the data, the real answer after the check.
    size_t written = 0;
    Sim::setPeer([&] {
        const size_t now = Sim::lineWritten().size();
        if (written < 60 && now >= 60) Sim::lineSend(Byte(NAK) + "noise");
        if (written < 133 && now >= 133) Sim::lineSend(ACK);
        written = now;
    });
    const std::string data = RandomBytes(128, 3);
    SendBlock(SOH, 9, reinterpret_cast<const uint8_t*>(data.data()), true);
    EXPECT_EQ(CommPort::receive(0), ACK);
    EXPECT_EQ(CommPort::receive(0), -1);
}

TEST_F(BlockTest, ReceivedDataIsCheckedByCrcOrChecksum) {
    const std::string data = RandomBytes(128, 5);
    struct Case {
        bool crc;
        int damaged;  // data position flipped, -1 none
        bool good;
    };
    for (const Case c : {Case{true, -1, true}, Case{true, 77, false}, Case{false, -1, true},
                         Case{false, 0, false}}) {
        std::string w = Wire(SOH, 1, data, c.crc).substr(3);
        if (c.damaged >= 0) w[c.damaged] = static_cast<char>(w[c.damaged] ^ 0x10);
        Sim::lineSend(w);
        const int result = ReceiveBlockData(c.crc);
        if (c.good) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(std::memcmp(BlockBuffer, data.data(), 128), 0);
        } else {
            EXPECT_NE(result, 0);
            EXPECT_NE(result, -1);
            if (!c.crc) {
                EXPECT_EQ(result, 1);
            }
        }
    }
}

TEST_F(BlockTest, AMissingByteEndsTheReadAfterOneSecond) {
    const std::string w = Wire(SOH, 1, RandomBytes(128, 9), true).substr(3);
    for (size_t missing : {size_t{40}, size_t{127}, size_t{129}}) {
        // Everything up to the missing byte now, the rest long after.
        Sim::lineSend(w.substr(0, missing));
        const uint64_t start = Sim::ticks();
        const uint64_t late = start + 500;
        Sim::setPeer([&] {
            if (Sim::ticks() == late) Sim::lineSend(w.substr(missing));
        });
        EXPECT_EQ(ReceiveBlockData(true), -1) << "missing at " << missing;
        EXPECT_EQ(Sim::ticks() - start, TimeoutTicks(100));
        Sim::advance(late - Sim::ticks());
        // Nothing after the gap was read.
        EXPECT_EQ(CommPort::receive(0), static_cast<uint8_t>(w[missing]));
        CommPort::purge(0);
    }
}

}  // namespace

namespace {

// A cancel tells the peer with eight CANs and eight backspaces, then
// swallows what the peer still sends until the line has been quiet for
// 0.3 s; a peer that never stops is told again each second, four times in
// all, and the wait ends however the peer goes on.
TEST_F(BlockTest, CancelTellsThePeerAndSwallowsWhatWasOnItsWay) {
    struct Case {
        const char* what;
        uint64_t sendFor;  // ticks the peer goes on sending
        int perTick;       // bytes it sends a tick
        int tellings;
    };
    const Case cases[] = {
        {"quiet peer", 0, 0, 1},
        {"the rest of a long block", 20, 52, 1},
        {"a slow trickle that never stops", 1u << 30, 1, 4},
        {"a flood that never stops", 1u << 30, 1000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sim::lineTake();
        const uint64_t began = Sim::ticks();
        uint64_t sentUpTo = began;
        Sim::setPeer([&] {
            while (sentUpTo < Sim::ticks() && sentUpTo < began + c.sendFor) {
                Sim::lineSend(std::string(static_cast<size_t>(c.perTick), 'x'));
                ++sentUpTo;
            }
        });
        const int swallowed = CancelPeer();
        Sim::setPeer(nullptr);
        std::string told;
        for (int i = 0; i < c.tellings; ++i) told += kCancelBytes;
        EXPECT_EQ(Sim::lineTake(), told);
        EXPECT_EQ(CommPort::available(), 0) << "left for the screen";
        const uint64_t took = Sim::ticks() - began;
        if (c.tellings == 1) {
            EXPECT_EQ(swallowed, static_cast<int>(c.sendFor) * c.perTick);
            EXPECT_LE(took, c.sendFor + TicksFor(30) + 2);
            EXPECT_GE(took, c.sendFor + TicksFor(30));
        } else {
            EXPECT_LE(took, TicksFor(4 * 100) + 4);
        }
    }
}

}  // namespace
