// KERMIT error packets: read from the peer, and sent to it at the end.
#include "kermit/kermit_error.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kermit/kermit_codec.h"
#include "kermit/kermit_packet.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "machine/tick_clock.h"

namespace {
// After the error packet: the line must be quiet this long (what the peer
// still had on its way is swallowed), in rounds of at most kEndRoundMs,
// the error packet sent again at each.
constexpr uint16_t kEndQuiet = 50;  // hundredths
constexpr int32_t kEndRoundMs = 2000;
constexpr int kEndRounds = 3;
}  // namespace

void EndWithPeer() {
    KermitTransferRecord& k = KermitTransfer;
    if (!k.peerKnown || std::strncmp(k.message, "Remote: ", 8) == 0) return;
    // The keyboard look would end these waits once the user gave up.
    const CommPort::Look look = CommPort::setLook(nullptr);
    for (int round = 0; round < kEndRounds; ++round) {
        SendPacket('E', k.seq, EncodeText(k.message, kKermitMaxData - 8), k.outData);
        const int32_t began = TickClock::uptime.load();
        bool quiet = false;
        while (!quiet && !CommPort::lineGone() &&
               static_cast<uint32_t>(TickClock::uptime.load() - began) < static_cast<uint32_t>(kEndRoundMs)) {
            quiet = CommPort::receive(kEndQuiet) == -1;
        }
        if (quiet || CommPort::lineGone()) break;
    }
    CommPort::purge(0);
    CommPort::setLook(look);
}


// The peer's text is shown decoded (its field is prefixed as data are: a
// CR comes as "#M"), with its control bytes made visible.  A field that
// does not decode is shown as it came.
void TakeRemoteMessage() {
    char text[95];
    const uint8_t* field = KermitTransfer.inData;
    const int length = static_cast<int>(strnlen(reinterpret_cast<const char*>(field), kKermitMaxData));
    if (DecodeText(field, length, text, sizeof text) < 0) {
        std::snprintf(text, sizeof text, "%.94s", reinterpret_cast<const char*>(field));
    }
    char visible[sizeof KermitTransfer.message - 11];
    Console::makeVisible(visible, sizeof visible, text);
    std::snprintf(KermitTransfer.message, sizeof KermitTransfer.message, "Remote: \"%s\"", visible);
}
