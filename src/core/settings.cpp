// The settings record and the patch area that holds its start values.
//
// The patch area is a fixed block in the program's read-only data.  Tools
// find it by its marker and overwrite the words after it in a copy of the
// executable, so the program must read it from memory at run time: every
// read goes through a volatile pointer and the compiler cannot fold the
// delivered values into the code.
#include "core/settings.h"

#include <bit>
#include <cstddef>

SettingsRecord Settings;

namespace {

struct PatchBlock {
    uint8_t reserved0[4];
    char marker[19];
    uint8_t padding;
    uint16_t words[11];  // offsets 20 to 40 from the marker
    char phoneDirectory[80];
    uint16_t kermitWords[5];  // offsets 122 to 130 from the marker
    uint16_t use1K;           // offset 132
    uint16_t ymodemStreaming;  // offset 134
    uint16_t kermitAutoDownload;  // offset 136
    uint16_t zmodemResume;     // offset 138
    uint8_t reserved[198];
};
static_assert(sizeof(PatchBlock) == PatchArea::kSize);
static_assert(offsetof(PatchBlock, words) == PatchArea::kMarkerOffset + PatchArea::kCommandKey);
static_assert(offsetof(PatchBlock, phoneDirectory) ==
              PatchArea::kMarkerOffset + PatchArea::kPhoneDirectory);
static_assert(offsetof(PatchBlock, kermitWords) ==
              PatchArea::kMarkerOffset + PatchArea::kKermitPacketLength);
static_assert(offsetof(PatchBlock, use1K) == PatchArea::kMarkerOffset + PatchArea::kUse1K);
static_assert(offsetof(PatchBlock, ymodemStreaming) ==
              PatchArea::kMarkerOffset + PatchArea::kYmodemStreaming);
static_assert(offsetof(PatchBlock, kermitAutoDownload) ==
              PatchArea::kMarkerOffset + PatchArea::kKermitAutoDownload);
static_assert(offsetof(PatchBlock, zmodemResume) ==
              PatchArea::kMarkerOffset + PatchArea::kZmodemResume);
static_assert(std::endian::native == std::endian::little,
              "the patch area's words are little-endian");

}  // namespace

// Named with C linkage so the marker symbol below can be placed inside it.
extern "C" {
extern const PatchBlock vastrel_patch_area;
__attribute__((used, aligned(16))) const PatchBlock vastrel_patch_area = {
    {0, 0, 0, 0},
    "Vastrel Patch Area",
    0,
    {27, 27, 2, 0, 0, 1, 1, 1, 0, 1200, 0},
    "Vastrel.P",
    {9024, 31, 3, 1, 1},
    0,
    0,
    1,
    0,
    {},
};
}

// PatchArea::kMarker is the marker inside the block, not a second copy of
// the text: a patch tool must find exactly one marker in the file.
asm(".globl _ZN9PatchArea7kMarkerE\n"
    ".set _ZN9PatchArea7kMarkerE, vastrel_patch_area + 4\n");

namespace PatchArea {

const volatile uint8_t* blockBytes() { return reinterpret_cast<const volatile uint8_t*>(&vastrel_patch_area); }

namespace {

const volatile uint8_t* patchBytes() { return blockBytes() + kMarkerOffset; }

uint16_t word(int offset) {
    const volatile uint8_t* p = patchBytes();
    return static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8));
}

}  // namespace

void copyToSettings() {
    const volatile uint8_t* p = patchBytes();
    Settings.commandKey = p[kCommandKey];
    Settings.cancelKey = p[kCancelKey];
    Settings.terminalType = word(kTerminalType);
    Settings.linefeeds = word(kLinefeeds);
    Settings.halfDuplex = word(kHalfDuplex);
    Settings.modemType = word(kModemType);
    Settings.transferMode = word(kTransferMode);
    Settings.useCrc = word(kUseCrc);
    Settings.baud = word(kBaud);
    Settings.parity = word(kParity);
    for (int i = 0; i < 80; ++i) Settings.phoneDirectory[i] = static_cast<char>(p[kPhoneDirectory + i]);
    // Not stored in the patch area: a port starts raw 8N1 without flow control.
    Settings.dataBits = 8;
    Settings.lineParity = 0;
    Settings.stopBits = 1;
    Settings.flowControl = 0;
    Settings.kermitPacketLength = word(kKermitPacketLength);
    Settings.kermitWindow = word(kKermitWindow);
    Settings.kermitCheck = word(kKermitCheck);
    Settings.kermitStreaming = word(kKermitStreaming);
    Settings.kermitAttributes = word(kKermitAttributes);
    Settings.use1K = word(kUse1K);
    Settings.ymodemStreaming = word(kYmodemStreaming);
    Settings.kermitAutoDownload = word(kKermitAutoDownload);
    Settings.zmodemResume = word(kZmodemResume);
}

}  // namespace PatchArea

const char kBannerText[] = "Vastrel - Quarrendel  5 November 1985";
const char kVersionText[] = "3.4";
