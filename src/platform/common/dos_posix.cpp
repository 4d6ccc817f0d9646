// The MS-DOS file, directory and disk services over POSIX, confined to the
// drive directories.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/common/drives.h"
#include "platform/dos.h"

// ---------------------------------------------------------------- drives

namespace Drives {

namespace {

constexpr int kLetters = 26;
char Roots[kLetters][kPathMax];

int letterIndex(char letter) {
    int up = toupper(static_cast<unsigned char>(letter));
    return up >= 'A' && up <= 'Z' ? up - 'A' : -1;
}

bool isSeparator(char ch) { return ch == '\\' || ch == '/'; }

// Appends "/name" to path (length *len); false when it does not fit.
bool append(char* path, size_t size, size_t* len, const char* name, size_t nameLen) {
    if (*len + 1 + nameLen + 1 > size) return false;
    path[(*len)++] = '/';
    memcpy(path + *len, name, nameLen);
    *len += nameLen;
    path[*len] = '\0';
    return true;
}

// The entry of directory dir whose name equals name ignoring case: the exact
// name when it exists, else the first such entry in directory order.  Copies
// it into found; false when there is none.
bool matchEntry(const char* dir, const char* name, size_t nameLen, char* found, size_t foundSize) {
    DIR* d = opendir(dir);
    if (d == nullptr) return false;
    bool any = false;
    while (dirent* e = readdir(d)) {
        size_t len = strlen(e->d_name);
        if (len != nameLen || strncasecmp(e->d_name, name, nameLen) != 0) continue;
        if (len + 1 > foundSize) continue;
        bool exact = memcmp(e->d_name, name, nameLen) == 0;
        if (!any || exact) {
            memcpy(found, e->d_name, len + 1);
            any = true;
        }
        if (exact) break;
    }
    closedir(d);
    return any;
}

// The entry that a component names in directory dir (length dirLen; "" is
// "/"): the exact name when it exists, else an entry equal ignoring case.
// A trailing dot names the same file as no dot, as in MS-DOS ("README." is
// README), unless an entry with the dot exists.  False when nothing exists.
bool resolve(const char* dir, size_t dirLen, const char* name, size_t nameLen, char* found,
             size_t foundSize) {
    const char* d = dirLen == 0 ? "/" : dir;
    char probe[kPathMax + NAME_MAX + 2];
    struct stat st;
    if (dirLen + 1 + nameLen + 1 <= sizeof probe && nameLen + 1 <= foundSize) {
        memcpy(probe, dir, dirLen);
        probe[dirLen] = '/';
        memcpy(probe + dirLen + 1, name, nameLen);
        probe[dirLen + 1 + nameLen] = '\0';
        if (lstat(probe, &st) == 0) {
            memcpy(found, name, nameLen);
            found[nameLen] = '\0';
            return true;
        }
    }
    if (matchEntry(d, name, nameLen, found, foundSize)) return true;
    if (nameLen > 1 && name[nameLen - 1] == '.') {
        if (resolve(dir, dirLen, name, nameLen - 1, found, foundSize)) return true;
        if (nameLen <= foundSize) {  // a new file: the name without its dot
            memcpy(found, name, nameLen - 1);
            found[nameLen - 1] = '\0';
            return true;
        }
    }
    return false;
}

}  // namespace

void clear() {
    for (auto& root : Roots) root[0] = '\0';
}

void unset(char letter) {
    int i = letterIndex(letter);
    if (i >= 0) Roots[i][0] = '\0';
}

bool set(char letter, const char* directory) {
    int i = letterIndex(letter);
    if (i < 0 || directory == nullptr) return false;
    size_t len = strlen(directory);
    if (len == 0 || len >= kPathMax) return false;
    char resolved[PATH_MAX];
    const char* use = directory;
    // A directory that exists is held by its real path; a missing one as
    // given, so that every use of the drive fails cleanly.
    if (realpath(directory, resolved) != nullptr) use = resolved;
    len = strlen(use);
    if (len >= kPathMax) return false;
    memcpy(Roots[i], use, len + 1);
    // Trailing slashes go (translate adds its own); "/" itself stays.
    while (len > 1 && Roots[i][len - 1] == '/') Roots[i][--len] = '\0';
    return true;
}

const char* get(char letter) {
    int i = letterIndex(letter);
    if (i < 0 || Roots[i][0] == '\0') return nullptr;
    return Roots[i];
}

void initFromEnvironment() {
    clear();
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) set('C', cwd);
    char name[] = "VASTREL_DRIVE_A";
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        name[sizeof name - 2] = letter;
        const char* value = getenv(name);
        if (value != nullptr && value[0] != '\0') set(letter, value);
    }
}

bool translate(const char* dosPath, char* out, size_t outSize, char* driveLetter,
               char* lastComponent, size_t lastSize) {
    if (dosPath == nullptr || outSize == 0) return false;
    char letter = 'C';
    const char* p = dosPath;
    if (p[0] != '\0' && p[1] == ':' && letterIndex(p[0]) >= 0) {
        letter = static_cast<char>(toupper(static_cast<unsigned char>(p[0])));
        p += 2;
    }
    const char* root = get(letter);
    if (root == nullptr) return false;
    if (driveLetter != nullptr) *driveLetter = letter;
    size_t rootLen = strlen(root);
    if (strcmp(root, "/") == 0) rootLen = 0;  // avoid "//name"
    if (rootLen + 1 > outSize) return false;
    memcpy(out, root, rootLen);
    out[rootLen] = '\0';
    size_t len = rootLen;
    if (lastComponent != nullptr) {
        if (lastSize == 0) return false;
        lastComponent[0] = '\0';
    }

    while (*p != '\0') {
        while (isSeparator(*p)) ++p;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && !isSeparator(*p)) ++p;
        size_t nameLen = static_cast<size_t>(p - start);
        const char* rest = p;
        while (isSeparator(*rest)) ++rest;
        bool last = *rest == '\0';

        if (nameLen == 1 && start[0] == '.') continue;
        if (nameLen == 2 && start[0] == '.' && start[1] == '.') {
            // Up one level, never above the drive's root.
            while (len > rootLen && out[len - 1] != '/') --len;
            if (len > rootLen) --len;
            out[len] = '\0';
            continue;
        }
        // MS-DOS has no names that begin with a dot; here they are the host's
        // hidden files (.profile, .ssh), which nothing may reach.
        if (start[0] == '.') return false;
        if (last && lastComponent != nullptr) {
            if (nameLen + 1 > lastSize) return false;
            memcpy(lastComponent, start, nameLen);
            lastComponent[nameLen] = '\0';
            break;
        }
        if (nameLen > NAME_MAX) return false;
        char found[NAME_MAX + 1];
        if (resolve(out, len, start, nameLen, found, sizeof found)) {
            start = found;
            nameLen = strlen(found);
        }
        if (!append(out, outSize, &len, start, nameLen)) return false;
    }
    if (len == 0) {  // the root of a drive mapped to "/"
        if (outSize < 2) return false;
        out[0] = '/';
        out[1] = '\0';
    }
    return true;
}

}  // namespace Drives

// ---------------------------------------------------------------- helpers

namespace DosInternal {

namespace {

constexpr int kHandles = 20;
constexpr int kFirstHandle = 5;
constexpr int kSearches = 8;
constexpr uint32_t kSearchMagic = 0x56534631;  // marks a record filled by findFirst

int Files[kHandles];
long Room = -1;

struct Search {
    DIR* dir;
    const Dos::FindData* owner;
    uint32_t generation;
    uint8_t attributes;
    char path[Drives::kPathMax];
    char pattern[NAME_MAX + 1];
};
Search Searches[kSearches];
uint32_t NextGeneration = 1;

struct FilesInit {
    FilesInit() {
        for (int& fd : Files) fd = -1;
    }
} filesInit;

// Splits at the last dot: the name field [0, *nameLen) and the extension after it.
void splitFields(const char* s, size_t* nameLen, const char** ext) {
    const char* dot = strrchr(s, '.');
    if (dot == nullptr) {
        *nameLen = strlen(s);
        *ext = s + *nameLen;
    } else {
        *nameLen = static_cast<size_t>(dot - s);
        *ext = dot + 1;
    }
}

// One field: '*' matches the rest of the field, '?' one character or the
// end of the field, anything else itself regardless of case.
bool fieldMatch(const char* pattern, size_t patternLen, const char* name, size_t nameLen) {
    for (size_t i = 0;; ++i) {
        if (i == patternLen) return i >= nameLen;
        char c = pattern[i];
        if (c == '*') return true;
        if (c == '?') continue;
        if (i >= nameLen) return false;
        if (toupper(static_cast<unsigned char>(c)) != toupper(static_cast<unsigned char>(name[i])))
            return false;
    }
}

}  // namespace

bool wildcardMatch(const char* pattern, const char* name) {
    size_t pLen, nLen;
    const char *pExt, *nExt;
    splitFields(pattern, &pLen, &pExt);
    splitFields(name, &nLen, &nExt);
    return fieldMatch(pattern, pLen, name, nLen) && fieldMatch(pExt, strlen(pExt), nExt, strlen(nExt));
}

void packTime(time_t when, uint16_t* time, uint16_t* date) {
    tm t{};
    if (localtime_r(&when, &t) == nullptr || t.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1;  // 1 January 1980, the first date that can be expressed
        return;
    }
    if (t.tm_year > 80 + 127) {
        *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        return;
    }
    *time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    *date = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

time_t unpackTime(uint16_t time, uint16_t date) {
    tm t{};
    t.tm_year = 80 + (date >> 9);
    int month = (date >> 5) & 15;
    t.tm_mon = (month < 1 ? 1 : (month > 12 ? 12 : month)) - 1;
    int day = date & 31;
    t.tm_mday = day < 1 ? 1 : day;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    t.tm_isdst = -1;
    return mktime(&t);
}

Dos::DiskSpace scaleDiskSpace(unsigned long blockSize, unsigned long long freeBlocks,
                              unsigned long long totalBlocks) {
    constexpr unsigned long long kMaxClusters = 65535;
    constexpr uint16_t kSectorBytes = 512;
    constexpr unsigned kMaxSectorsPerCluster = 32768 / kSectorBytes;
    auto bytes = [blockSize](unsigned long long blocks) {
        if (blockSize != 0 && blocks > ULLONG_MAX / blockSize) return ULLONG_MAX;
        return blocks * blockSize;
    };
    unsigned long long totalBytes = bytes(totalBlocks);
    unsigned long long freeBytes = bytes(freeBlocks);
    if (freeBytes > totalBytes) totalBytes = freeBytes;
    unsigned sectors = 1;
    while (sectors < kMaxSectorsPerCluster && totalBytes / (kSectorBytes * sectors) > kMaxClusters)
        sectors *= 2;
    unsigned long long clusterBytes = static_cast<unsigned long long>(kSectorBytes) * sectors;
    unsigned long long total = totalBytes / clusterBytes;
    unsigned long long free = freeBytes / clusterBytes;
    Dos::DiskSpace space;
    space.sectorsPerCluster = static_cast<uint16_t>(sectors);
    space.bytesPerSector = kSectorBytes;
    space.totalClusters = static_cast<uint16_t>(total > kMaxClusters ? kMaxClusters : total);
    space.freeClusters = static_cast<uint16_t>(free > kMaxClusters ? kMaxClusters : free);
    return space;
}

void setRoom(long bytes) { Room = bytes < 0 ? -1 : bytes; }

void closeAll() {
    for (int& fd : Files) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    for (Search& s : Searches) {
        if (s.dir != nullptr) closedir(s.dir);
        s.dir = nullptr;
        s.owner = nullptr;
    }
    Room = -1;
}

// ---- handles and searches, for the services below ----

int fdOf(int handle) {
    int i = handle - kFirstHandle;
    if (i < 0 || i >= kHandles) return -1;
    return Files[i];
}

int takeHandle(int fd) {
    for (int i = 0; i < kHandles; ++i) {
        if (Files[i] < 0) {
            Files[i] = fd;
            return i + kFirstHandle;
        }
    }
    ::close(fd);
    return -1;
}

void releaseHandle(int handle) { Files[handle - kFirstHandle] = -1; }

long room() { return Room; }
void useRoom(long n) {
    if (Room >= 0) Room = n > Room ? 0 : Room - n;
}

Search* searchOf(const Dos::FindData* data) {
    uint32_t magic, slot, generation;
    memcpy(&magic, data->reserved, 4);
    memcpy(&slot, data->reserved + 4, 4);
    memcpy(&generation, data->reserved + 8, 4);
    if (magic != kSearchMagic || slot >= kSearches) return nullptr;
    Search* s = &Searches[slot];
    if (s->dir == nullptr || s->generation != generation || s->owner != data) return nullptr;
    return s;
}

// A slot for a new search: the record's own earlier one, a free one, or
// (searches left unfinished) the oldest.
Search* newSearch(Dos::FindData* data) {
    Search* pick = nullptr;
    for (Search& s : Searches)
        if (s.owner == data) pick = &s;
    if (pick == nullptr)
        for (Search& s : Searches)
            if (s.dir == nullptr) {
                pick = &s;
                break;
            }
    if (pick == nullptr) {
        pick = &Searches[0];
        for (Search& s : Searches)
            if (s.generation < pick->generation) pick = &s;
    }
    if (pick->dir != nullptr) closedir(pick->dir);
    pick->dir = nullptr;
    pick->owner = data;
    pick->generation = NextGeneration++;
    uint32_t magic = kSearchMagic, slot = static_cast<uint32_t>(pick - Searches);
    memcpy(data->reserved, &magic, 4);
    memcpy(data->reserved + 4, &slot, 4);
    memcpy(data->reserved + 8, &pick->generation, 4);
    return pick;
}

void endSearch(Search* s) {
    if (s->dir != nullptr) closedir(s->dir);
    s->dir = nullptr;
    s->owner = nullptr;
}

bool readOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

uint8_t attributesOf(const struct stat& st) {
    uint8_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= Dos::kAttrDirectory;
    else if (readOnly(st)) a |= Dos::kAttrReadOnly;
    return a;
}

int nextMatch(Search* s, Dos::FindData* data) {
    while (dirent* e = readdir(s->dir)) {
        const char* name = e->d_name;
        if (name[0] == '.') continue;  // hidden entries, "." and ".."
        size_t len = strlen(name);
        if (len >= sizeof data->name) continue;
        if (!wildcardMatch(s->pattern, name)) continue;
        char full[Drives::kPathMax + NAME_MAX + 2];
        size_t pathLen = strlen(s->path);
        if (pathLen + 1 + len + 1 > sizeof full) continue;
        memcpy(full, s->path, pathLen);
        full[pathLen] = '/';
        memcpy(full + pathLen + 1, name, len + 1);
        struct stat st;
        if (stat(full, &st) != 0) continue;
        bool dir = S_ISDIR(st.st_mode);
        if (!dir && !S_ISREG(st.st_mode)) continue;
        if (dir && (s->attributes & Dos::kAttrDirectory) == 0) continue;
        data->attributes = attributesOf(st);
        packTime(st.st_mtime, &data->time, &data->date);
        data->size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        for (size_t i = 0; i <= len; ++i)
            data->name[i] = static_cast<char>(toupper(static_cast<unsigned char>(name[i])));
        return 0;
    }
    endSearch(s);
    return -1;
}

}  // namespace DosInternal

// ---------------------------------------------------------------- services

namespace Dos {

using namespace DosInternal;

namespace {

bool posixPath(const char* name, char* out) {
    return Drives::translate(name, out, Drives::kPathMax);
}

int openPath(const char* path, int flags) {
    // Non-blocking for the open itself, so a FIFO can never hang the program;
    // only regular files are opened.
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    // A read-only file is refused for writing even to a user the host
    // would let write it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writing && readOnly(st))) {
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return takeHandle(fd);
}

// Whether directory path[0, dirLen) holds an entry whose name equals name
// ignoring case.
bool hasCaseTwin(const char* path, size_t dirLen, const char* name) {
    char dir[Drives::kPathMax];
    if (dirLen >= sizeof dir) return false;
    memcpy(dir, path, dirLen);
    dir[dirLen] = '\0';
    DIR* d = opendir(dirLen == 0 ? "/" : dir);
    if (d == nullptr) return false;
    bool twin = false;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name) == 0) {
            twin = true;
            break;
        }
    }
    closedir(d);
    return twin;
}

}  // namespace

int create(const char* name) {
    char path[Drives::kPathMax];
    if (!posixPath(name, path)) return -1;
    struct stat st;
    if (stat(path, &st) == 0 && (!S_ISREG(st.st_mode) || readOnly(st))) return -1;
    return openPath(path, O_RDWR | O_CREAT | O_TRUNC);
}

int open(const char* name, int mode) {
    char path[Drives::kPathMax];
    if (!posixPath(name, path)) return -1;
    int flags = mode == kWrite ? O_WRONLY : (mode == kReadWrite ? O_RDWR : O_RDONLY);
    return openPath(path, flags);
}

int close(int handle) {
    int fd = fdOf(handle);
    if (fd < 0) return -1;
    releaseHandle(handle);
    return ::close(fd) == 0 ? 0 : -1;
}

int read(int handle, void* buffer, unsigned count) {
    int fd = fdOf(handle);
    if (fd < 0) return -1;
    if (count > INT_MAX) count = INT_MAX;
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int write(int handle, const void* buffer, unsigned count) {
    int fd = fdOf(handle);
    if (fd < 0) return -1;
    if (count > INT_MAX) count = INT_MAX;
    if (room() >= 0 && static_cast<long>(count) > room()) count = static_cast<unsigned>(room());
    const char* p = static_cast<const char*>(buffer);
    unsigned stored = 0;
    while (stored < count) {
        ssize_t n = ::write(fd, p + stored, count - stored);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the disk is full (or failing): report what was stored
        stored += static_cast<unsigned>(n);
    }
    useRoom(static_cast<long>(stored));
    return static_cast<int>(stored);
}

long seekEnd(int handle) {
    int fd = fdOf(handle);
    if (fd < 0) return -1;
    off_t at = lseek(fd, 0, SEEK_END);
    return at < 0 ? -1 : static_cast<long>(at);
}

int remove(const char* name) {
    char path[Drives::kPathMax];
    if (!posixPath(name, path)) return -1;
    struct stat st;
    if (lstat(path, &st) != 0) return -1;
    if (S_ISDIR(st.st_mode)) return -1;
    if (!S_ISLNK(st.st_mode) && readOnly(st)) return -1;
    return unlink(path) == 0 ? 0 : -1;
}

int rename(const char* oldName, const char* newName) {
    char from[Drives::kPathMax], to[Drives::kPathMax];
    char fromDrive = 0, toDrive = 0;
    if (!Drives::translate(oldName, from, sizeof from, &fromDrive)) return -1;
    if (!Drives::translate(newName, to, sizeof to, &toDrive)) return -1;
    if (fromDrive != toDrive) return -1;
    struct stat st;
    if (lstat(from, &st) != 0) return -1;
    if (lstat(to, &st) == 0) return -1;  // never onto an existing name
    return ::rename(from, to) == 0 ? 0 : -1;
}

int keepBackup(const char* name, char* kept, unsigned keptSize) {
    constexpr int kMostBackups = 9999;
    if (keptSize > 0) kept[0] = '\0';
    char path[Drives::kPathMax];
    if (!posixPath(name, path)) return 0;
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || readOnly(st)) return 0;
    const char* base = strrchr(path, '/');
    base = base == nullptr ? path : base + 1;
    char backup[Drives::kPathMax + 16];
    for (int n = 1; n <= kMostBackups; ++n) {
        int length = snprintf(backup, sizeof backup, "%s.~%d~", path, n);
        if (length < 0 || static_cast<size_t>(length) >= Drives::kPathMax) return -1;
        const char* backupBase = backup + (base - path);
        if (strlen(backupBase) > NAME_MAX) return -1;
        // A twin that differs only in case takes the number too, so that the
        // backups' names stay apart for the case-blind lookups.
        if (lstat(backup, &st) == 0 || hasCaseTwin(path, static_cast<size_t>(base - path - 1), backupBase)) continue;
        if (renameat2(AT_FDCWD, path, AT_FDCWD, backup, RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (strlen(backupBase) < keptSize) memcpy(kept, backupBase, strlen(backupBase) + 1);
        return 1;
    }
    return -1;
}

int findFirst(const char* pattern, FindData* data) {
    char dir[Drives::kPathMax];
    char name[NAME_MAX + 1];
    if (!Drives::translate(pattern, dir, sizeof dir, nullptr, name, sizeof name)) return -1;
    Search* s = newSearch(data);
    if (name[0] == '\0') return -1;
    size_t len = strlen(dir);
    memcpy(s->path, dir, len + 1);
    memcpy(s->pattern, name, strlen(name) + 1);
    s->attributes = data->searchAttributes;
    s->dir = opendir(dir);
    if (s->dir == nullptr) {
        endSearch(s);
        return -1;
    }
    return nextMatch(s, data);
}

int findNext(FindData* data) {
    Search* s = searchOf(data);
    if (s == nullptr) return -1;
    return nextMatch(s, data);
}

int getAttributes(const char* name) {
    char path[Drives::kPathMax];
    if (!posixPath(name, path)) return -1;
    struct stat st;
    if (stat(path, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return -1;
    return attributesOf(st);
}

int getFileTime(int handle, uint16_t* time, uint16_t* date) {
    int fd = fdOf(handle);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return -1;
    packTime(st.st_mtime, time, date);
    return 0;
}

int setFileTime(int handle, uint16_t time, uint16_t date) {
    int fd = fdOf(handle);
    if (fd < 0) return -1;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = unpackTime(time, date);
    times[1].tv_nsec = 0;
    if (times[1].tv_sec == static_cast<time_t>(-1)) return -1;
    return futimens(fd, times) == 0 ? 0 : -1;
}

DiskSpace diskFree(int drive) {
    DiskSpace none{65535, 0, 0, 0};
    if (drive < 0 || drive > 26) return none;
    const char* root = Drives::get(drive == 0 ? 'C' : static_cast<char>('A' + drive - 1));
    if (root == nullptr) return none;
    struct statvfs fs;
    if (statvfs(root, &fs) != 0) return none;
    unsigned long block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    return scaleDiskSpace(block, fs.f_bavail, fs.f_blocks);
}

char switchChar() { return '/'; }

}  // namespace Dos
