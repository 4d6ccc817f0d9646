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
    uint16_t transferMode;    // 1 SOLVAR, 2 MODEM7, 3 XMODEM, 4 ASCII, 5 KERMIT
    uint16_t useCrc;
    uint16_t baud;
    uint16_t parity;          // 0 none, 1 odd, 2 even, 3 zero, 4 mark
    char phoneDirectory[80];
    uint16_t columns;
    uint16_t rows;
    uint16_t statusRow;
};

extern SettingsRecord Settings;

namespace PatchArea {
constexpr int kSize = 342;
constexpr int kMarkerOffset = 4;  // the block begins 4 bytes before the marker
// Offsets counted from the first byte of the marker.
constexpr int kCommandKey = 20, kCancelKey = 22, kTerminalType = 24, kLinefeeds = 26,
              kHalfDuplex = 28, kModemType = 30, kTransferMode = 32, kUseCrc = 34,
              kBaud = 38, kParity = 40, kPhoneDirectory = 42;
extern const char kMarker[];  // "Vastrel Patch Area"

// Copy the patch area into Settings (start-up, step 2).
void copyToSettings();
// The kSize bytes of the block, from 4 bytes before the marker.
const volatile uint8_t* blockBytes();
}  // namespace PatchArea
