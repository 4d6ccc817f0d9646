// File-name words, wildcards and disk queries.
#pragma once
#include <cstdint>
#include "platform/dos.h"

using FindData = Dos::FindData;

struct DiskFreeResult {
    uint16_t sectorsPerCluster;  // 65535: no such drive
    uint16_t freeClusters;
    uint16_t bytesPerSector;
    uint16_t totalClusters;
};

void TakeName(char* dest, const char* src);
int IsPathSeparator(int ch);
int SplitDirectory(char* dest, const char* path);
int NamesDirectory(const char* name);
int ExpandDirectory(char* pattern);
int FindFile(const char* pattern, int index, FindData* data);
DiskFreeResult DiskFree(int drive);

// The drive number DiskFree takes for a path: 1 for A: ... 26 for Z: when
// the path begins with a letter and a colon, else 0 (the current drive).
int DriveOfPath(const char* path);

// The length the kept backups' names may have, with the terminator.
constexpr unsigned kKeptNameSize = 160;

// Creates (or empties) a file for a receive or a capture, first keeping
// every existing file whose name matches in any case as NAME.~N~
// (Dos::keepBackup); the new file takes the name as given.  A handle, or -1
// when the file cannot be made or an old one cannot be kept.  kept
// (kKeptNameSize bytes) gets the backups' names ("README.~1~, Readme.~2~"),
// or "" when nothing was there to keep.
int CreateKeepingBackup(const char* name, char* kept);

// KeptWords (ui/transfer_window.h) words the names kept gives.

// Why a name is no file to open, as a few words ("outside the drives", "a
// directory" ...); nullptr when it is one, or when there is simply none.
const char* RefusalText(const char* name);

// Why the directory a pattern searches cannot be searched ("outside the
// drives" ...); nullptr when it can (an empty directory included).
const char* PlaceRefusal(const char* pattern);
