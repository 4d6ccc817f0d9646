// The MODEM7 file-name exchange and end of batch, and the SOLVAR file
// statistics block.
#pragma once
#include <cstdint>

constexpr int kBatchNameLength = 11;  // 8 name + 3 extension, blank filled
// Longest disk name FromBatchName builds: 8 + dot + 3, and the terminator.
constexpr int kReceivedNameSize = 13;

// Statistics block layout (little-endian numbers).
namespace Statistics {
constexpr int kSize = 0;
constexpr int kTime = 4;
constexpr int kDate = 6;
constexpr int kName = 8;
constexpr int kNameField = 16;
constexpr int kLevel = 24;
constexpr int kCheck = 39;
constexpr uint8_t kFormatLevel = 3;
}  // namespace Statistics

// The name of a path without its drive and directories (as SplitDirectory
// divides it).
const char* NamePart(const char* path);
// One byte of a name received from a sender, as the file's name takes it:
// upper case, and '$' for a separator, a drive colon, the option character
// or a control byte (bit 7 cleared first).
char MapNameChar(uint8_t byte);
// form receives exactly 11 characters (no terminator is written).
void ToBatchName(const char* name, char* form);
// name receives at most kReceivedNameSize bytes, terminator included.
void FromBatchName(const char* form, char* name);
int SendBatchName(const char* name);
int ReceiveBatchName(char* name);
void EndBatch();
void BuildStatistics(uint32_t size, int file, const char* name);
