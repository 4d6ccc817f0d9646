// Inside the platform: the drive table behind the Dos services, and the
// pieces of those services that the platforms and the tests reach directly.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/dos.h"

namespace Drives {

constexpr int kPathMax = 4096;

// C: = the current working directory; then VASTREL_DRIVE_A .. VASTREL_DRIVE_Z
// map (or remap) letters.  Called once by the real platform's start.
void initFromEnvironment();
// Map a letter (either case) to a directory; false when the path is too long.
bool set(char letter, const char* directory);
// The letter no longer names a drive.
void unset(char letter);
// Forget every mapping.
void clear();
// The directory of a letter, or nullptr when the drive does not exist.
const char* get(char letter);

// The POSIX path of a DOS path, confined to its drive's directory: each
// component is matched case-insensitively against the existing entries and
// kept as given when none matches.  With lastComponent set, the last
// component is not resolved but copied into it (for a search pattern).
// Returns false when the drive does not exist or the result does not fit.
bool translate(const char* dosPath, char* out, size_t outSize, char* driveLetter = nullptr,
               char* lastComponent = nullptr, size_t lastSize = 0);

}  // namespace Drives

namespace DosInternal {

// MS-DOS wildcard match of one name against one pattern (8.3 rules, fields
// split at the last dot, case-insensitive).
bool wildcardMatch(const char* pattern, const char* name);

// Packed DOS time and date of a moment in local time (clamped to the range
// the packed date can express), and back.
void packTime(time_t when, uint16_t* time, uint16_t* date);
time_t unpackTime(uint16_t time, uint16_t date);

// Free space of a file system, given its block size and block counts,
// scaled into the 16-bit fields MS-DOS reports.
Dos::DiskSpace scaleDiskSpace(unsigned long blockSize, unsigned long long freeBlocks,
                              unsigned long long totalBlocks);

// Writes store at most this many more bytes in total; -1 = no limit.
void setRoom(long bytes);
// Close every open handle and search (a fresh start for the simulated platform).
void closeAll();

}  // namespace DosInternal
