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

// The length a kept backup's name may have, with its terminator.
constexpr unsigned kKeptNameSize = 96;

// Creates (or empties) a file for a receive or a capture, first keeping an
// existing file of that name as NAME.~N~ (Dos::keepBackup).  A handle, or -1
// when the file cannot be made or the old one cannot be kept (then it is
// left untouched).  kept (kKeptNameSize bytes) gets the backup's name, or ""
// when nothing was there to keep.
int CreateKeepingBackup(const char* name, char* kept);
