// The MS-DOS file, directory and disk services over POSIX, confined to the
// drive directories.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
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

enum Lookup { kNone, kFound, kAmbiguous };

// The entry of the open directory dirFd whose name equals name ignoring
// case, when exactly one does; several are ambiguous.
Lookup matchEntry(int dirFd, const char* name, size_t nameLen, char* found, size_t foundSize) {
    int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return kNone;
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return kNone;
    }
    int matches = 0;
    while (dirent* e = readdir(d)) {
        size_t len = strlen(e->d_name);
        if (len != nameLen || strncasecmp(e->d_name, name, nameLen) != 0) continue;
        if (len + 1 > foundSize) continue;
        if (++matches == 1) memcpy(found, e->d_name, len + 1);
    }
    closedir(d);
    return matches == 0 ? kNone : (matches == 1 ? kFound : kAmbiguous);
}

// The entry that a component names in the directory at rel (beneath the
// drive's root): the exact name when it exists, else the one entry equal to
// it ignoring case; several such entries and no exact one are ambiguous.  A
// trailing dot names the same file as no dot, as in MS-DOS ("README." is
// README), unless an entry with the dot exists.
Lookup resolve(const char* root, const char* rel, const char* name, size_t nameLen, char* found,
               size_t foundSize) {
    if (nameLen + 1 > foundSize) return kNone;
    int dirFd = DosInternal::openBeneath(root, rel, O_RDONLY | O_DIRECTORY);
    if (dirFd < 0) return kNone;
    char exact[NAME_MAX + 1];
    memcpy(exact, name, nameLen);
    exact[nameLen] = '\0';
    struct stat st;
    Lookup result = kNone;
    if (fstatat(dirFd, exact, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        memcpy(found, exact, nameLen + 1);
        result = kFound;
    } else {
        result = matchEntry(dirFd, name, nameLen, found, foundSize);
    }
    ::close(dirFd);
    if (result != kNone) return result;
    if (nameLen > 1 && name[nameLen - 1] == '.') {
        result = resolve(root, rel, name, nameLen - 1, found, foundSize);
        if (result != kNone) return result;
        memcpy(found, name, nameLen - 1);  // a new file: the name without its dot
        found[nameLen - 1] = '\0';
        return kFound;
    }
    return kNone;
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

Dos::Refusal LastRefusal = Dos::kNoRefusal;

namespace {

// A host path with "." and ".." taken out lexically; false when ".." climbs
// above "/" or the result does not fit.
bool normalise(const char* path, char* out, size_t size) {
    size_t len = 0;
    for (const char* p = path; *p != '\0';) {
        while (*p == '/') ++p;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && *p != '/') ++p;
        const size_t n = static_cast<size_t>(p - start);
        if (n == 1 && start[0] == '.') continue;
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            if (len == 0) return false;
            while (len > 0 && out[len - 1] != '/') --len;
            if (len > 0) --len;
            continue;
        }
        if (len + 1 + n + 1 > size) return false;
        out[len++] = '/';
        memcpy(out + len, start, n);
        len += n;
    }
    if (len == 0) out[len++] = '/';
    out[len] = '\0';
    return true;
}

// The drive whose directory holds the host path (the deepest one), and
// where the part beneath it begins; -1 when none does.
int driveHolding(const char* path, size_t* rest, bool ignoreCase) {
    int best = -1;
    size_t bestLen = 0;
    for (int i = 0; i < kLetters; ++i) {
        const char* root = Roots[i];
        if (root[0] == '\0') continue;
        size_t len = strcmp(root, "/") == 0 ? 0 : strlen(root);
        const bool same = ignoreCase ? strncasecmp(path, root, len) == 0 : strncmp(path, root, len) == 0;
        if (!same || (path[len] != '\0' && path[len] != '/')) continue;
        if (best < 0 || len > bestLen) {
            best = i;
            bestLen = len;
        }
    }
    *rest = bestLen;
    return best;
}

// A host path ("/home/me/work/notes.txt") as a DOS path of the drive that
// holds it ("C:\notes.txt" written with slashes); false when no drive does.
// The directory is also looked for by its real path, so that a path through
// a link to a drive's directory is found.
bool fromHostPath(const char* hostPath, char* dos, size_t size) {
    char path[kPathMax];
    if (!normalise(hostPath, path, sizeof path)) return false;
    size_t rest = 0;
    int drive = driveHolding(path, &rest, false);
    if (drive < 0) drive = driveHolding(path, &rest, true);
    char real[PATH_MAX];
    if (drive < 0) {
        char* slash = strrchr(path, '/');
        char parent[kPathMax];
        const size_t parentLen = slash == path ? 1 : static_cast<size_t>(slash - path);
        memcpy(parent, path, parentLen);
        parent[parentLen] = '\0';
        if (realpath(parent, real) == nullptr) return false;
        const size_t realLen = strlen(real);
        if (realLen + strlen(slash) + 1 > sizeof real) return false;
        memcpy(real + realLen, slash, strlen(slash) + 1);
        if (!normalise(real, path, sizeof path)) return false;
        drive = driveHolding(path, &rest, false);
        if (drive < 0) return false;
    }
    const int n = snprintf(dos, size, "%c:/%s", 'A' + drive, path + rest + (path[rest] == '/'));
    return n > 0 && static_cast<size_t>(n) < size;
}

}  // namespace

bool translate(const char* dosPath, char* out, size_t outSize, char* driveLetter,
               char* lastComponent, size_t lastSize, size_t* relOffset) {
    LastRefusal = Dos::kNoRefusal;
    if (dosPath == nullptr || outSize == 0) return false;
    // A path that begins with a slash is the host's own path: it names a
    // place inside one of the drives, or nothing.
    char hostDos[kPathMax];
    if (dosPath[0] == '/') {
        if (!fromHostPath(dosPath, hostDos, sizeof hostDos)) {
            LastRefusal = Dos::kOutsideDrives;
            return false;
        }
        dosPath = hostDos;
    }
    char letter = 'C';
    const char* p = dosPath;
    if (p[0] != '\0' && p[1] == ':' && letterIndex(p[0]) >= 0) {
        letter = static_cast<char>(toupper(static_cast<unsigned char>(p[0])));
        p += 2;
    }
    const char* root = get(letter);
    if (root == nullptr) {
        LastRefusal = Dos::kNoDrive;
        return false;
    }
    if (driveLetter != nullptr) *driveLetter = letter;
    size_t rootLen = strlen(root);
    if (strcmp(root, "/") == 0) rootLen = 0;  // avoid "//name"
    if (rootLen + 1 > outSize) return false;
    memcpy(out, root, rootLen);
    out[rootLen] = '\0';
    size_t len = rootLen;
    if (relOffset != nullptr) *relOffset = rootLen + 1;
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
        if (start[0] == '.') {
            LastRefusal = Dos::kHiddenName;
            return false;
        }
        if (last && lastComponent != nullptr) {
            if (nameLen + 1 > lastSize) return false;
            memcpy(lastComponent, start, nameLen);
            lastComponent[nameLen] = '\0';
            break;
        }
        if (nameLen > NAME_MAX) return false;
        char found[NAME_MAX + 1];
        const char* rel = len > rootLen ? out + rootLen + 1 : "";
        Lookup lookup = resolve(root, rel, start, nameLen, found, sizeof found);
        if (lookup == kAmbiguous) {
            LastRefusal = Dos::kAmbiguous;
            return false;
        }
        if (lookup == kFound) {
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
constexpr unsigned kFoldedMost = 32768;

int Files[kHandles];
long Room = -1;

struct Search {
    DIR* dir;
    const Dos::FindData* owner;
    uint32_t generation;
    uint8_t attributes;
    char letter;                 // the drive searched
    char rel[Drives::kPathMax];  // the directory, beneath the drive's root
    char pattern[NAME_MAX + 1];  // with no wildcard: the one entry's exact name
    bool literal;
};

// The hashes of the names of the newest search's directory, folded to one
// case and sorted: an entry whose hash occurs once has no twin in another
// case, which spares a look through the whole directory for almost every
// entry.  Other searches (and directories of more names) look every time.
uint32_t Folded[kFoldedMost];
unsigned FoldedCount = 0;
uint32_t FoldedGeneration = 0;  // the search they belong to; 0: none

bool ComponentWalk = false;  // openat2 is missing, or tests asked for the walk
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

long openat2Beneath(int rootFd, const char* rel, int flags, unsigned mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long fd;
    do {
        fd = syscall(SYS_openat2, rootFd, rel, &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Every directory on the way is opened without following a link, and so is
// the last component.
int walkBeneath(int rootFd, const char* rel, int flags, unsigned mode) {
    int dir = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    const char* p = rel;
    while (dir >= 0) {
        const char* slash = strchr(p, '/');
        if (slash == nullptr) break;
        size_t len = static_cast<size_t>(slash - p);
        if (len > NAME_MAX) {
            ::close(dir);
            return -1;
        }
        if (len > 0) {
            char component[NAME_MAX + 1];
            memcpy(component, p, len);
            component[len] = '\0';
            int next = openat(dir, component, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(dir);
            dir = next;
        }
        p = slash + 1;
    }
    if (dir < 0) return -1;
    int fd;
    do {
        fd = openat(dir, *p != '\0' ? p : ".", flags | O_NOFOLLOW, mode);
    } while (fd < 0 && errno == EINTR);
    int saved = errno;
    ::close(dir);
    errno = saved;
    return fd;
}

}  // namespace

int openBeneath(const char* root, const char* rel, int flags, unsigned mode) {
    int rootFd = ::open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return -1;
    const char* path = rel[0] != '\0' ? rel : ".";
    long fd = -1;
    bool walk = ComponentWalk;
    if (!walk) {
        fd = openat2Beneath(rootFd, path, flags | O_CLOEXEC, mode);
        if (fd < 0 && errno == ENOSYS) ComponentWalk = true;
        // Some container filters answer unknown system calls with EPERM;
        // the walk, which follows no link at all, never reaches more.
        walk = fd < 0 && (errno == ENOSYS || errno == EPERM);
    }
    if (walk) fd = walkBeneath(rootFd, path, flags | O_CLOEXEC, mode);
    int saved = errno;
    ::close(rootFd);
    errno = saved;
    return static_cast<int>(fd);
}

void useComponentWalk(bool on) { ComponentWalk = on; }
bool componentWalk() { return ComponentWalk; }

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

uint32_t foldedHash(const char* name) {
    uint32_t h = 2166136261u;
    for (const char* p = name; *p != '\0'; ++p)
        h = (h ^ static_cast<uint32_t>(tolower(static_cast<unsigned char>(*p)))) * 16777619u;
    return h;
}

void countFolded(const Search* s) {
    FoldedGeneration = 0;
    FoldedCount = 0;
    int fd = openat(dirfd(s->dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (d == nullptr) {
        if (fd >= 0) ::close(fd);
        return;
    }
    bool whole = true;
    while (dirent* e = readdir(d)) {
        if (FoldedCount == kFoldedMost) {
            whole = false;
            break;
        }
        Folded[FoldedCount++] = foldedHash(e->d_name);
    }
    closedir(d);
    if (!whole) return;
    std::sort(Folded, Folded + FoldedCount);
    FoldedGeneration = s->generation;
}

bool mayHaveTwin(const Search* s, const char* name) {
    if (FoldedGeneration != s->generation) return true;
    const uint32_t h = foldedHash(name);
    const uint32_t* at = std::lower_bound(Folded, Folded + FoldedCount, h);
    return at + 1 < Folded + FoldedCount && at[0] == h && at[1] == h;
}

// Whether the open directory dirFd holds an entry other than name itself
// whose name equals name ignoring case.
bool hasCaseTwin(int dirFd, const char* name) {
    int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        ::close(fd);
        return false;
    }
    bool twin = false;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name) == 0 && strcmp(e->d_name, name) != 0) {
            twin = true;
            break;
        }
    }
    closedir(d);
    return twin;
}

// The status of an entry of a searched directory.  A symbolic link counts
// as what it leads to while that stays beneath the drive's directory, and
// as nothing when it leads out.
bool entryStatus(const Search* s, const char* name, struct stat* st) {
    if (fstatat(dirfd(s->dir), name, st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISLNK(st->st_mode)) return true;
    const char* root = Drives::get(s->letter);
    char rel[Drives::kPathMax + NAME_MAX + 2];
    int n = s->rel[0] != '\0' ? snprintf(rel, sizeof rel, "%s/%s", s->rel, name)
                              : snprintf(rel, sizeof rel, "%s", name);
    if (root == nullptr || n < 0 || static_cast<size_t>(n) >= sizeof rel) return false;
    int fd = openBeneath(root, rel, O_PATH);
    if (fd < 0) return false;
    bool ok = fstat(fd, st) == 0;
    ::close(fd);
    return ok;
}

int nextMatch(Search* s, Dos::FindData* data) {
    while (dirent* e = readdir(s->dir)) {
        const char* name = e->d_name;
        if (name[0] == '.') continue;  // hidden entries, "." and ".."
        size_t len = strlen(name);
        if (len >= sizeof data->name) continue;
        if (s->literal ? strcmp(s->pattern, name) != 0 : !wildcardMatch(s->pattern, name)) continue;
        struct stat st;
        if (!entryStatus(s, name, &st)) continue;
        bool dir = S_ISDIR(st.st_mode);
        if (!dir && !S_ISREG(st.st_mode)) continue;
        if (dir && (s->attributes & Dos::kAttrDirectory) == 0) continue;
        data->attributes = attributesOf(st);
        packTime(st.st_mtime, &data->time, &data->date);
        data->size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        memcpy(data->name, name, len + 1);
        data->caseTwin =
            mayHaveTwin(s, name) && hasCaseTwin(dirfd(s->dir), name) ? 1 : 0;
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

// A DOS name taken to its drive: the host path, the drive's directory and
// the part beneath it.
struct Place {
    char path[Drives::kPathMax];
    const char* root;
    const char* rel;  // "" for the drive's directory itself
    char letter;
};

bool locate(const char* name, Place* place, char* last = nullptr, size_t lastSize = 0) {
    size_t relOffset = 0;
    if (!Drives::translate(name, place->path, sizeof place->path, &place->letter, last, lastSize,
                           &relOffset))
        return false;
    place->root = Drives::get(place->letter);
    place->rel = relOffset < strlen(place->path) ? place->path + relOffset : "";
    return place->root != nullptr;
}

// The directory that holds a located entry, opened beneath the drive's
// directory (nothing is reached through a link that leads out); base gets
// the entry's name in it.  A descriptor, or -1.
int openParent(const Place& place, const char** base) {
    const char* slash = strrchr(place.rel, '/');
    *base = slash == nullptr ? place.rel : slash + 1;
    if ((*base)[0] == '\0') return -1;  // the drive's directory itself
    char parent[Drives::kPathMax];
    size_t len = slash == nullptr ? 0 : static_cast<size_t>(slash - place.rel);
    memcpy(parent, place.rel, len);
    parent[len] = '\0';
    return openBeneath(place.root, parent, O_PATH | O_DIRECTORY);
}

// The status of an entry itself (a link is not followed); false when missing.
bool entryOf(const Place& place, struct stat* st) {
    const char* base;
    int dir = openParent(place, &base);
    if (dir < 0) return false;
    bool found = fstatat(dir, base, st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dir);
    return found;
}

int openPlace(const Place& place, int flags) {
    // Non-blocking for the open itself, so a FIFO can never hang the program;
    // only regular files are opened.  Nothing is written through a link.
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    int fd = openBeneath(place.root, place.rel, flags | O_NONBLOCK | (writing ? O_NOFOLLOW : 0), 0666);
    if (fd < 0) return -1;
    struct stat st;
    // A read-only file is refused for writing even to a user the host
    // would let write it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (writing && readOnly(st))) {
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return takeHandle(fd);
}

}  // namespace

int create(const char* name) {
    Place place;
    if (!locate(name, &place) || place.rel[0] == '\0') return -1;
    struct stat st;
    if (entryOf(place, &st) && (!S_ISREG(st.st_mode) || readOnly(st))) return -1;
    return openPlace(place, O_RDWR | O_CREAT | O_TRUNC);
}

int open(const char* name, int mode) {
    Place place;
    if (!locate(name, &place)) return -1;
    int flags = mode == kWrite ? O_WRONLY : (mode == kReadWrite ? O_RDWR : O_RDONLY);
    return openPlace(place, flags);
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

long seek(int handle, long position) {
    int fd = fdOf(handle);
    if (fd < 0 || position < 0) return -1;
    off_t at = lseek(fd, position, SEEK_SET);
    return at < 0 ? -1 : static_cast<long>(at);
}

// A link itself may be removed (what it leads to stays); a directory or a
// read-only file may not.
int remove(const char* name) {
    Place place;
    if (!locate(name, &place)) return -1;
    const char* base;
    int dir = openParent(place, &base);
    if (dir < 0) return -1;
    struct stat st;
    int result = -1;
    if (fstatat(dir, base, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
        (S_ISLNK(st.st_mode) || !readOnly(st)))
        result = unlinkat(dir, base, 0) == 0 ? 0 : -1;
    ::close(dir);
    return result;
}

// Moves without replacing; false when the target exists.
bool moveNoReplace(int fromDir, const char* from, int toDir, const char* to) {
    if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;  // a file system without the flag
    struct stat st;
    if (fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return renameat(fromDir, from, toDir, to) == 0;
}

int rename(const char* oldName, const char* newName) {
    Place from, to;
    if (!locate(oldName, &from) || !locate(newName, &to)) return -1;
    if (from.letter != to.letter) return -1;
    const char *fromBase, *toBase;
    int fromDir = openParent(from, &fromBase);
    int toDir = fromDir < 0 ? -1 : openParent(to, &toBase);
    int result = -1;
    struct stat st;
    if (toDir >= 0 && fstatat(fromDir, fromBase, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstatat(toDir, toBase, &st, AT_SYMLINK_NOFOLLOW) != 0 &&  // never onto an existing name
        moveNoReplace(fromDir, fromBase, toDir, toBase))
        result = 0;
    if (fromDir >= 0) ::close(fromDir);
    if (toDir >= 0) ::close(toDir);
    return result;
}

namespace {

constexpr int kMostTwins = 16;

// The entries of the open directory dir whose names equal base ignoring case
// (trailing dots of base count as none, as a create takes them: "A.TXT.."
// is A.TXT).  Their count, or -1 when there are more than the table holds.
int caseTwins(int dir, const char* base, char (*twins)[NAME_MAX + 1]) {
    size_t length = strlen(base);
    size_t undotted = length;
    while (undotted > 1 && base[undotted - 1] == '.') --undotted;
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd < 0 ? nullptr : fdopendir(fd);
    if (d == nullptr) {
        if (fd >= 0) ::close(fd);
        return 0;
    }
    int count = 0;
    while (dirent* e = readdir(d)) {
        const size_t entry = strlen(e->d_name);
        const bool same = entry >= undotted && entry <= length &&
                          strncasecmp(e->d_name, base, entry) == 0;
        if (!same) continue;
        if (count == kMostTwins) {
            count = -1;
            break;
        }
        memcpy(twins[count++], e->d_name, entry + 1);
    }
    closedir(d);
    // In the order of their names, so that the same twins are always kept alike.
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && strcmp(twins[j - 1], twins[j]) > 0; --j) {
            char swap[NAME_MAX + 1];
            memcpy(swap, twins[j], sizeof swap);
            memcpy(twins[j], twins[j - 1], sizeof swap);
            memcpy(twins[j - 1], swap, sizeof swap);
        }
    }
    return count;
}

// Moves one file of dir to the first free NAME.~N~ beside it; the backup's
// name goes into backup.  False when no number is free or the move fails.
bool moveToBackup(int dir, const char* base, char* backup, size_t backupSize) {
    constexpr int kMostBackups = 9999;
    struct stat st;
    for (int n = 1; n <= kMostBackups; ++n) {
        int length = snprintf(backup, backupSize, "%s.~%d~", base, n);
        if (length < 0 || length > NAME_MAX) return false;
        // A name taken in another case is passed over too, so that the
        // backups stay apart for the case-blind lookups.
        if (fstatat(dir, backup, &st, AT_SYMLINK_NOFOLLOW) == 0 || hasCaseTwin(dir, backup)) continue;
        if (moveNoReplace(dir, base, dir, backup)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Adds a backup's name to the list in kept ("A.~1~, a.~1~"); a name that
// does not fit ends the list with "...".
void addKept(char* kept, unsigned keptSize, const char* backup) {
    if (keptSize == 0) return;
    const size_t used = strlen(kept);
    const char* gap = used == 0 ? "" : ", ";
    const size_t need = strlen(gap) + strlen(backup);
    if (used + need < keptSize) {
        snprintf(kept + used, keptSize - used, "%s%s", gap, backup);
    } else if (used + 4 < keptSize && (used < 3 || strcmp(kept + used - 3, "...") != 0)) {
        snprintf(kept + used, keptSize - used, "%s", used == 0 ? "..." : ",...");
    }
}

}  // namespace

// Every file whose name matches in any case is kept, not only the one the
// name resolves to: the new file takes the name as given, and an old twin
// left in place would be the one a later lookup finds.
int keepBackup(const char* name, char* kept, unsigned keptSize) {
    if (keptSize > 0) kept[0] = '\0';
    Place place;
    char base[NAME_MAX + 1];
    if (!locate(name, &place, base, sizeof base) || base[0] == '\0') return 0;
    int dir = openBeneath(place.root, place.rel, O_RDONLY | O_DIRECTORY);
    if (dir < 0) return 0;
    char twins[kMostTwins][NAME_MAX + 1];
    const int count = caseTwins(dir, base, twins);
    int result = count == 0 ? 0 : 1;
    if (count < 0) result = -1;
    // Nothing moves unless every twin can be kept: a directory, a link or a
    // read-only file stays, and the create then refuses the name.
    for (int i = 0; i < count && result == 1; ++i) {
        struct stat st;
        if (fstatat(dir, twins[i], &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            readOnly(st))
            result = count == 1 ? 0 : -1;
    }
    for (int i = 0; i < count && result == 1; ++i) {
        char backup[NAME_MAX + 16];
        if (moveToBackup(dir, twins[i], backup, sizeof backup)) {
            addKept(kept, keptSize, backup);
        } else {
            result = -1;
        }
    }
    ::close(dir);
    return result;
}

int findFirst(const char* pattern, FindData* data) {
    Place place;
    char name[NAME_MAX + 1];
    if (!locate(pattern, &place, name, sizeof name)) return -1;
    Search* s = newSearch(data);
    if (name[0] == '\0') return -1;
    s->letter = place.letter;
    memcpy(s->rel, place.rel, strlen(place.rel) + 1);
    // A name without wildcards finds the one entry that the name names, as
    // every other service takes it: the exact one among names that differ
    // only in case, and none when that is ambiguous.
    s->literal = strpbrk(name, "*?") == nullptr;
    if (s->literal) {
        Place named;
        if (!locate(pattern, &named) || named.rel[0] == '\0') {
            endSearch(s);
            return -1;
        }
        const char* slash = strrchr(named.rel, '/');
        snprintf(name, sizeof name, "%s", slash == nullptr ? named.rel : slash + 1);
    }
    memcpy(s->pattern, name, strlen(name) + 1);
    s->attributes = data->searchAttributes;
    int fd = openBeneath(place.root, place.rel, O_RDONLY | O_DIRECTORY);
    s->dir = fd < 0 ? nullptr : fdopendir(fd);
    if (s->dir == nullptr) {
        if (fd >= 0) ::close(fd);
        endSearch(s);
        return -1;
    }
    countFolded(s);
    return nextMatch(s, data);
}

int findNext(FindData* data) {
    Search* s = searchOf(data);
    if (s == nullptr) return -1;
    return nextMatch(s, data);
}

int getAttributes(const char* name) {
    Place place;
    if (!locate(name, &place)) return -1;
    int fd = openBeneath(place.root, place.rel, O_PATH);
    if (fd < 0) return -1;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) return -1;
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

int64_t getFileSeconds(int handle) {
    int fd = fdOf(handle);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtime);
}

int setFileSeconds(int handle, int64_t seconds) {
    int fd = fdOf(handle);
    if (fd < 0) return -1;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = 0;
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

Refusal refusal(const char* name) {
    Place place;
    if (!locate(name, &place)) {
        return Drives::LastRefusal == kNoRefusal ? kMissing : Drives::LastRefusal;
    }
    struct stat st;
    if (place.rel[0] == '\0') return kIsDirectory;  // the drive's directory itself
    if (!entryOf(place, &st)) return kMissing;
    if (S_ISLNK(st.st_mode)) {
        int fd = openBeneath(place.root, place.rel, O_PATH);
        if (fd < 0) return stat(place.path, &st) == 0 ? kLeadsOut : kMissing;
        const bool ok = fstat(fd, &st) == 0;
        ::close(fd);
        if (!ok) return kMissing;
    }
    if (S_ISDIR(st.st_mode)) return kIsDirectory;
    if (!S_ISREG(st.st_mode)) return kNotAFile;
    return kNoRefusal;
}

char switchChar() { return '/'; }

}  // namespace Dos
