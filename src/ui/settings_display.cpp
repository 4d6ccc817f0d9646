// The texts that show each setting.
#include "ui/settings_display.h"

#include <cstdio>

#include "core/settings.h"
#include "machine/comm_port.h"
#include "machine/console.h"
#include "ui/transfer_modes.h"

// ShowCommandKey's scan has no other bound than the code 0 row, so that row must stay last.
const ControlKeyName ControlKeyNames[32] = {
    {1, "soh"},  {2, "stx"},  {3, "etx"},  {4, "eot"},  {5, "enq"},  {6, "ack"},  {7, "bel"},
    {8, "BS"},   {9, "TAB"},  {10, "LF"},  {11, "vt"},  {12, "FF"},  {13, "CR"},  {14, "so"},
    {15, "si"},  {16, "dle"}, {17, "dc1"}, {18, "dc2"}, {19, "dc3"}, {20, "dc4"}, {21, "nak"},
    {22, "syn"}, {23, "etb"}, {24, "can"}, {25, "em"},  {26, "sub"}, {27, "ESC"}, {28, "fs"},
    {29, "cs"},  {30, "rs"},  {31, "us"},  {0, ""},
};

namespace {

// Padded to 11 characters each, so a name drawn over another leaves no letters behind.
const char* const kParityNames[] = {"No Parity  ", "Odd Parity ", "Even Parity", "Zero Parity",
                                    "Mark Parity"};
const char* const kTerminalNames[] = {"None   ", "Filter ", "VT102  ", "Monitor"};

}  // namespace

void ShowParity() {
    // 4 is the last index of kParityNames; a larger value becomes 0 and this call prints nothing.
    if (Settings.parity > 4) {
        Settings.parity = 0;
        return;
    }
    Console::print(kParityNames[Settings.parity]);
}

void ShowTransferMode() {
    using namespace TransferModes;
    const uint16_t mode = Settings.transferMode;
    const Mode* row = find(mode);
    Console::print(row != nullptr ? row->name : "OVIK Bug: Bad file mode");
    // Each ending is nine characters, blanks included, so a shorter one covers a longer one.
    if (mode == kAscii || mode == kKermit) {
        Console::print("         ");
    } else if (mode == kZmodem) {
        Console::print(Settings.useCrc ? " - CRC-32" : " - CRC-16");
    } else if (mode == kYmodem && Settings.ymodemStreaming) {
        Console::print(Settings.use1K ? " - G 1K  " : " - G     ");
    } else {
        // Checksum hides the 1K setting: as in EstimateTransferSeconds, 1K blocks count only with
        // CRC on.
        Console::print(!Settings.useCrc ? " - CHKSUM" : Settings.use1K ? " - CRC 1K" : " - CRC   ");
    }
}

void ShowKermitOptions() {
    static const char* const kStreaming[] = {"off", "reliable", "on"};
    // Keeps the index inside kStreaming: a stored 7 is shown as "on".
    const uint16_t stream = Settings.kermitStreaming <= 2 ? Settings.kermitStreaming : 2;
    Console::printf("KERMIT: packets %u, window %u, check %u, stream %s, attrs %s, auto %s",
                    static_cast<unsigned>(Settings.kermitPacketLength),
                    static_cast<unsigned>(Settings.kermitWindow),
                    static_cast<unsigned>(Settings.kermitCheck), kStreaming[stream],
                    Settings.kermitAttributes != 0 ? "on" : "off",
                    Settings.kermitAutoDownload != 0 ? "on" : "off");
}

void ShowLinefeeds() {
    Console::print(Settings.linefeeds ? "Linefeeds  Enabled" : "Linefeeds Disabled");
}

void ShowDuplex() {
    Console::print(Settings.halfDuplex ? "Half Duplex" : "Full Duplex");
}

void ShowTerminalType() {
    Console::print("Terminal Type is ");
    // A type above 3 has no name, so only the lead text appears.
    if (Settings.terminalType <= 3) Console::print(kTerminalNames[Settings.terminalType]);
}

void ShowBaud() {
    // Showing the rate also stores it: a setting held as a code becomes the rate itself.
    Settings.baud = NormaliseBaud(Settings.baud);
    char text[16];
    // Ten digits, " baud" and the terminator fill the 16 bytes exactly.
    snprintf(text, sizeof text, "%lu baud", static_cast<unsigned long>(Settings.baud));
    Console::printf("%-11s", text);
}

void ShowCommandKey(uint8_t key) {
    Console::print("Command Key is ");
    // Adding 64 gives the caret letter: 3 becomes ^C, 27 becomes ^[.
    if (key < 32) Console::printf("^%c, ", key + 64);
    const ControlKeyName* entry = ControlKeyNames;
    while (entry->code != 0 && entry->code != key) ++entry;
    if (entry->code != 0) {
        Console::printf("%-4s", entry->name);
    } else {
        // Reached by key 0 and by keys above 31, which the table doesn't name; 0x7f is as wide as
        // a padded name.
        Console::printf("0x%02x", key);
    }
    // Four blanks stand in for the missing "^C, ", keeping the text's length the same.
    if (key >= 32) Console::print("    ");
}

// One field holds either a rate or a code; values below kLowestRate are taken as codes, the rest
// pass unchanged.
uint32_t NormaliseBaud(uint32_t value) {
    return value < BaudCode::kLowestRate ? BaudCode::rateOf(static_cast<uint16_t>(value)) : value;
}
