#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/settings.h"

namespace {

uint16_t wordAt(const volatile unsigned char* marker, int offset) {
    return static_cast<uint16_t>(marker[offset] | marker[offset + 1] << 8);
}

// The layout patch tools rely on, read from the program's own memory.
TEST(PatchArea, LayoutAsDelivered) {
    const volatile uint8_t* block = PatchArea::blockBytes();
    const volatile uint8_t* marker = block + PatchArea::kMarkerOffset;
    EXPECT_EQ(static_cast<const void*>(const_cast<const uint8_t*>(marker)),
              static_cast<const void*>(PatchArea::kMarker));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(block[i], 0) << i;
    EXPECT_EQ(std::string(PatchArea::kMarker), "Vastrel Patch Area");
    EXPECT_EQ(marker[18], 0);
    EXPECT_EQ(marker[19], 0);
    struct Word {
        int offset;
        uint16_t value;
    };
    const Word words[] = {{20, 27}, {22, 27}, {24, 2}, {26, 0}, {28, 0}, {30, 1},
                          {32, 1},  {34, 1},  {36, 0}, {38, 1200}, {40, 0}};
    for (Word w : words) EXPECT_EQ(wordAt(marker, w.offset), w.value) << w.offset;
    std::string phone;
    for (int i = 42; marker[i] != 0; ++i) phone += static_cast<char>(marker[i]);
    EXPECT_EQ(phone, "Vastrel.P");
    for (int i = 42 + 9; i < 122; ++i) EXPECT_EQ(marker[i], 0) << i;
    // The KERMIT options after the phone directory: 9024-byte packets, 31
    // window slots, block check 3, streaming on reliable lines, attributes.
    const Word kermit[] = {{122, 9024}, {124, 31}, {126, 3}, {128, 1}, {130, 1}};
    for (Word w : kermit) EXPECT_EQ(wordAt(marker, w.offset), w.value) << w.offset;
    // The 1K choice and YMODEM-g off, then the KERMIT autodownload on.
    for (int i = 132; i < 136; ++i) EXPECT_EQ(marker[i], 0) << i;
    EXPECT_EQ(wordAt(marker, 136), 1);
    for (int i = 138; i < PatchArea::kSize - PatchArea::kMarkerOffset; ++i) EXPECT_EQ(marker[i], 0) << i;
}

TEST(PatchArea, CopyFillsSettingsAndLeavesGeometry) {
    memset(&Settings, 0xAA, sizeof Settings);
    PatchArea::copyToSettings();
    EXPECT_EQ(Settings.commandKey, 27);
    EXPECT_EQ(Settings.cancelKey, 27);
    EXPECT_EQ(Settings.terminalType, 2);
    EXPECT_EQ(Settings.linefeeds, 0);
    EXPECT_EQ(Settings.halfDuplex, 0);
    EXPECT_EQ(Settings.modemType, 1);
    EXPECT_EQ(Settings.transferMode, 1);
    EXPECT_EQ(Settings.useCrc, 1);
    EXPECT_EQ(Settings.baud, 1200);
    EXPECT_EQ(Settings.parity, 0);
    EXPECT_EQ(std::string(Settings.phoneDirectory), "Vastrel.P");
    for (int i = 9; i < 80; ++i) EXPECT_EQ(Settings.phoneDirectory[i], 0) << i;
    // The geometry belongs to the screen set-up.
    EXPECT_EQ(Settings.columns, 0xAAAA);
}

}  // namespace
