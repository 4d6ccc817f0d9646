// A KERMIT send-init seen in the terminal starts a receive, as C-Kermit's
// autodownload does; with that off it is held for the receive command.
#include "kermit/kermit_start.h"

#include <cstring>

#include "core/settings.h"
#include "kermit/kermit_commands.h"
#include "kermit/kermit_packet.h"
#include "machine/tick_clock.h"
#include "ui/transfer_modes.h"
#include "ui/transfer_window.h"

namespace KermitStart {

namespace {

constexpr uint8_t kSoh = 1;
// A send-init older than this is no longer waited on: the sender has sent
// it again, or given up.
constexpr int32_t kHeldMs = 20000;
// The fewest data characters of a send-init taken: MAXL to EOL at least.
// With every character printable, random bytes hardly ever pass for one.
constexpr int kFewestFields = 5;

// The packet being seen: 0 no mark yet, else 1 + the characters stored
// after the mark.
int got = 0;
int expected = 0;  // characters after the mark up to the check: LEN and what it counts
uint8_t packet[kKermitMaxData + 4];

uint8_t heldData[kKermitMaxData + 1];
int heldLength = -1;
int heldSeq = 0;
int32_t heldAt = 0;

bool Printable(uint8_t ch) { return ch >= 32 && ch <= 126; }

// A whole packet has been seen: a good send-init is held.
bool Complete() {
    const int length = expected - 4;  // data characters: less LEN, SEQ, TYPE, CHECK
    if (packet[2] != 'S') return false;
    if (packet[expected - 1] != SingleCheck(packet, expected - 1)) return false;
    std::memcpy(heldData, packet + 3, static_cast<size_t>(length));
    heldData[length] = 0;
    heldLength = length;
    heldSeq = UnChar(packet[1]);
    heldAt = TickClock::uptime.load();
    return true;
}

}  // namespace

void reset() { got = 0; }

bool watch(uint8_t byte) {
    if (Settings.parity != 0) byte &= 0x7F;
    if (byte == kSoh) {
        got = 1;
        return false;
    }
    if (got == 0) return false;
    if (!Printable(byte)) {
        got = 0;
        return false;
    }
    if (got == 1) {
        // LEN: a classic packet of a few fields at least (a send-init never
        // has the extended form).
        const int n = UnChar(byte);
        if (n < kFewestFields + 3 || n > kKermitMaxData) {
            got = 0;
            return false;
        }
        expected = n + 1;
    }
    packet[got - 1] = byte;
    ++got;
    if (got == 3 + 1 && byte != 'S') {  // the TYPE character
        got = 0;
        return false;
    }
    if (got - 1 < expected) return false;
    got = 0;
    return Complete();
}

int watchRun(const uint8_t* bytes, int count, bool* start) {
    *start = false;
    // Nothing under way: only a mark (with parity, its twin too) can begin a
    // packet, and each other byte would leave the watch as it is.
    if (got == 0 && std::memchr(bytes, kSoh, static_cast<size_t>(count)) == nullptr &&
        (Settings.parity == 0 || std::memchr(bytes, kSoh | 0x80, static_cast<size_t>(count)) == nullptr)) {
        return count;
    }
    for (int i = 0; i < count; ++i) {
        if (watch(bytes[i]) && Settings.kermitAutoDownload != 0) {
            *start = true;
            return i + 1;
        }
    }
    return count;
}

bool takeHeld(uint8_t* data, int* length, int* seq) {
    if (heldLength < 0) return false;
    const int32_t age = TickClock::uptime.load() - heldAt;
    const int n = heldLength;
    heldLength = -1;
    if (age < 0 || age > kHeldMs) return false;
    std::memcpy(data, heldData, static_cast<size_t>(n) + 1);
    *length = n;
    *seq = heldSeq;
    return true;
}

// As a command the prompt dispatched: the window over the top rows, which
// stays until the message line ages out.
void run() {
    const uint16_t mode = Settings.transferMode;
    Settings.transferMode = TransferModes::kKermit;
    TransferWindow::limitLooks(true);
    ReceiveFilesHere();
    TransferWindow::endLimitLooks();
    Settings.transferMode = mode;
    TransferWindow::endStartedFromTerminal();
}

}  // namespace KermitStart
