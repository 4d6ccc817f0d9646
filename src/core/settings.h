// The one global settings record, and the patch area inside the executable
// that holds its start values.
#pragma once
#include <cstdint>

struct SettingsRecord {
    uint8_t commandKey;
    uint8_t cancelKey;
    uint16_t terminalType;    // 0 None, 1 Filter, 2 VT102, 3 Monitor
    uint16_t linefeeds;
    uint16_t halfDuplex;
    uint16_t modemType;       // 4 and 8: shift-out prefix commands
    uint16_t transferMode;    // a number of the table in ui/transfer_modes.h
    uint16_t useCrc;
    uint32_t baud;            // bit/s (the patch area's word may hold a rate code)
    uint16_t parity;          // 0 none, 1 odd, 2 even, 3 zero, 4 mark
    char phoneDirectory[80];
    uint16_t columns;
    uint16_t rows;
    uint16_t statusRow;
    // The serial port's own framing and flow control (not in the patch
    // area): set from the command line, the environment or the l command.
    uint16_t dataBits;        // 5 to 8
    uint16_t lineParity;      // hardware parity: 0 none, 1 odd, 2 even, 3 space, 4 mark
    uint16_t stopBits;        // 1 or 2
    uint16_t flowControl;     // 0 none, 1 XON/XOFF, 2 RTS/CTS
    // What KERMIT offers beyond the classic exchange; each is used only when
    // the peer agrees.  94, 1, 1, 0, 0 give the classic exchange.
    uint16_t kermitPacketLength;  // longest packet taken in, 94 to 9024
    uint16_t kermitWindow;        // sliding-window slots, 1 to 31
    uint16_t kermitCheck;         // block check offered: 1, 2 or 3
    uint16_t kermitStreaming;     // 0 never, 1 on a pty or network line, 2 on any line
    uint16_t kermitAttributes;    // 1: file size and date in attribute packets
    // 1: XMODEM-family sends use 1,024-byte blocks (STX) when the receiver
    // asked for CRC-16, and 128-byte blocks for the last part.
    uint16_t use1K;
    // 1: a YMODEM receive asks with "G": the sender streams every block
    // without waiting for an ACK, and any error ends the transfer.
    uint16_t ymodemStreaming;
    // 1: a ZMODEM sender's request to resume continues a file that this
    // program left short; 0: the old file is kept as a backup instead.
    uint16_t zmodemResume;
    // 1: a KERMIT send-init arriving in the terminal starts a receive.
    uint16_t kermitAutoDownload;
};

extern SettingsRecord Settings;

// The patch area's baud word is 16 bits: besides a rate of 50 to 65535 it
// holds a code, 0, 1 and 2 for 300, 1200 and 9600, and 3 upwards for the
// rates above 65535 (no serial rate is below 50, so the codes never meet
// a rate).  Shared with the patch tool.
namespace BaudCode {
struct Entry {
    uint16_t code;
    uint32_t rate;
};
inline constexpr Entry kCodes[] = {
    {0, 300},      {1, 1200},     {2, 9600},     {3, 115200},   {4, 230400},
    {5, 460800},   {6, 500000},   {7, 576000},   {8, 921600},   {9, 1000000},
    {10, 1152000}, {11, 1500000}, {12, 2000000}, {13, 2500000}, {14, 3000000},
    {15, 3500000}, {16, 4000000}, {17, 250000},  {18, 76800},   {19, 153600},
};
constexpr uint32_t kLowestRate = 50;
constexpr uint32_t kHighestRate = 4000000;

// The rate a stored word stands for (a word that is no code is its own rate).
constexpr uint32_t rateOf(uint16_t word) {
    for (const Entry& e : kCodes)
        if (e.code == word) return e.rate;
    return word;
}
// The word that stores a rate: the rate itself up to 65535, else its code;
// -1 when a rate above 65535 has no code.
constexpr long wordOf(uint32_t rate) {
    if (rate <= 65535) return static_cast<long>(rate);
    for (const Entry& e : kCodes)
        if (e.code > 2 && e.rate == rate) return e.code;
    return -1;
}
}  // namespace BaudCode

namespace PatchArea {
constexpr int kSize = 342;
constexpr int kMarkerOffset = 4;  // the block begins 4 bytes before the marker
// Offsets counted from the first byte of the marker.
constexpr int kCommandKey = 20, kCancelKey = 22, kTerminalType = 24, kLinefeeds = 26,
              kHalfDuplex = 28, kModemType = 30, kTransferMode = 32, kUseCrc = 34,
              kBaud = 38, kParity = 40, kPhoneDirectory = 42;
// After the phone directory: the KERMIT options, one word each.
constexpr int kKermitPacketLength = 122, kKermitWindow = 124, kKermitCheck = 126,
              kKermitStreaming = 128, kKermitAttributes = 130;
// After the KERMIT options: the 1K block choice.
constexpr int kUse1K = 132;
// After the 1K choice: YMODEM-g receives.
constexpr int kYmodemStreaming = 134;
// After it: the KERMIT autodownload.
constexpr int kKermitAutoDownload = 136;
// After it: ZMODEM resume.
constexpr int kZmodemResume = 138;
extern const char kMarker[];  // "Vastrel Patch Area"

// Copy the patch area into Settings (start-up, step 2).
void copyToSettings();
// The kSize bytes of the block, from 4 bytes before the marker.
const volatile uint8_t* blockBytes();
}  // namespace PatchArea

extern const char kBannerText[];   // "Vastrel - Quarrendel  5 November 1985"
extern const char kVersionText[];  // "3.4"
