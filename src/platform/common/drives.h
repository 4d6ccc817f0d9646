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
// component is the entry of that exact name, else the one entry equal to it
// ignoring case, else kept as given.  With lastComponent set, the last
// component is not resolved but copied into it (for a search pattern).
// relOffset gets where the part beneath the drive's directory begins (at
// or past the end: the directory itself).  Returns false when the drive
// does not exist, the result does not fit, or a component matches several
// entries ignoring case and none exactly.  The lookups never leave the
// drive through a symbolic link.
// A path that begins with a slash is a host path: it is taken as the drive
// whose directory holds it (the deepest such), and refused when none does.
bool translate(const char* dosPath, char* out, size_t outSize, char* driveLetter = nullptr,
               char* lastComponent = nullptr, size_t lastSize = 0, size_t* relOffset = nullptr);
// Why the last translate refused its path (kNoRefusal when it did not say).
extern Dos::Refusal LastRefusal;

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

// Opens rel, a path beneath the directory root ("" = root itself), with
// open's flags: symbolic links are followed only while they stay beneath
// root (openat2 with RESOLVE_BENEATH), or, where the kernel lacks openat2,
// not at all (component by component with O_NOFOLLOW).  A descriptor or -1.
int openBeneath(const char* root, const char* rel, int flags, unsigned mode = 0);
// Resolve component by component even where openat2 exists (for tests of
// that path); false goes back to openat2 where the kernel has it.
void useComponentWalk(bool on);
// Whether the walk is in force (asked for, or openat2 found missing).
bool componentWalk();

// Writes store at most this many more bytes in total; -1 = no limit.
void setRoom(long bytes);
// Close every open handle and search (a fresh start for the simulated platform).
void closeAll();

}  // namespace DosInternal
