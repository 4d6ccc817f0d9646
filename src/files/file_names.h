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
