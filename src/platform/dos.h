// MS-DOS file, directory and disk services over POSIX.
//
// Names are DOS paths: [X:][\dir\...]name, or host paths that begin with a
// slash and lie inside a drive's directory.  Drive C: is the directory the
// program was started in; VASTREL_DRIVE_A .. VASTREL_DRIVE_Z map letters to
// directories.  Nothing outside the drive directories can be reached: a
// symbolic link is followed only while it stays inside its drive, and
// nothing is created or written through one.  The backslash and the slash
// both separate directories inside these calls.  A component names the
// entry of that exact name, else the one entry equal to it ignoring case;
// when several differ only in case and none is exact, the name is refused.
//
// Services:
//   create, open, close, read, write, seekEnd     files by handle (never 0..4)
//   remove, rename                                 names
//   keepBackup                                     an existing file moved to NAME.~N~
//   findFirst, findNext                            wildcard search (8.3 rules)
//   getAttributes                                  does an entry exist, is it a directory
//   refusal                                        why a name is not a file to open
//   getFileTime, setFileTime                       packed DOS time and date by handle
//   getFileSeconds, setFileSeconds                 the same as seconds since 1970
//   seek                                           move to a position
//   diskFree                                       free space of a drive
//   switchChar                                     the option character
#pragma once
#include <cstdint>

namespace Dos {

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrDirectory = 0x10;

enum OpenMode { kRead = 0, kWrite = 1, kReadWrite = 2 };

// Create (or empty) a file.  Returns a handle >= 5, or -1.
int create(const char* name);
// Open an existing file.  Returns a handle >= 5, or -1 when missing.
int open(const char* name, int mode);
// Close: 0, or -1 for a bad handle.
int close(int handle);
// Bytes read, 0 at the end of the file, -1 on a bad handle.
int read(int handle, void* buffer, unsigned count);
// Bytes stored; fewer than asked means the disk is full.
int write(int handle, const void* buffer, unsigned count);
// Move to the end of the file; returns the new position or -1.
long seekEnd(int handle);
// Move to a position from the start; returns it, or -1.
long seek(int handle, long position);

// 0 on success, -1 when refused.
int remove(const char* name);
int rename(const char* oldName, const char* newName);

// Before a file is written over: every regular, writable file whose name
// equals the name in any case is renamed to the first free NAME.~1~,
// NAME.~2~ ... beside it (NAME being its name on the disk).  1 = kept, and
// kept holds the backups' names (last components, ", " between them); 0 =
// nothing there to keep (or one entry that is no writable file, which a
// create refuses); -1 = not kept (no free number, the name too long, the
// rename refused, or one of several twins that cannot be kept, when nothing
// is moved).
int keepBackup(const char* name, char* kept, unsigned keptSize);

// The find record (the data transfer area of find first / find next).
struct FindData {
    uint8_t searchAttributes;  // input: 0 ordinary files, 16 files and directories
    uint8_t reserved[20];      // search state, owned by the platform
    uint8_t attributes;        // 16 = directory
    uint16_t time;             // hours<<11 | minutes<<5 | seconds/2
    uint16_t date;             // (year-1980)<<9 | month<<5 | day
    uint32_t size;             // 4 GiB - 1 for that size and more
    char name[256];            // the entry's name on the disk, exactly; long names whole
    uint8_t caseTwin;          // 1 when another entry there has this name in another case
};

// 0 when an entry was found and data filled, -1 when there is none (left).
int findFirst(const char* pattern, FindData* data);
int findNext(FindData* data);

// The entry's attributes, or -1 when there is no such entry.
int getAttributes(const char* name);

// Why a name cannot be opened as a file (kNoRefusal when it can).
enum Refusal {
    kNoRefusal,
    kMissing,        // no such entry
    kOutsideDrives,  // a host path that no drive holds
    kLeadsOut,       // a link that leads out of its drive
    kIsDirectory,
    kNotAFile,       // a device, a pipe, a socket
    kAmbiguous,      // several names differ only in case, none exactly
    kNoDrive,
    kHiddenName,     // a name that begins with a dot
};
Refusal refusal(const char* name);

// Packed DOS time and date of an open file: 0, or -1.
int getFileTime(int handle, uint16_t* time, uint16_t* date);
int setFileTime(int handle, uint16_t time, uint16_t date);
// The same as seconds since 1970 (UTC), as the streaming protocols carry it.
int64_t getFileSeconds(int handle);  // -1 on a bad handle
int setFileSeconds(int handle, int64_t seconds);

struct DiskSpace {
    uint16_t sectorsPerCluster;  // 65535 when the drive does not exist
    uint16_t freeClusters;
    uint16_t bytesPerSector;
    uint16_t totalClusters;
};
// drive 0 = current (C:), 1 = A, 2 = B, ...
DiskSpace diskFree(int drive);

// The option character: '/'.
char switchChar();

}  // namespace Dos
