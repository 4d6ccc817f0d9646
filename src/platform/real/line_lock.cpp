// The port's flock and UUCP lock file.
#include "platform/real/line_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace LineLock {

namespace {

constexpr size_t kPathSize = 4096;
char lockPath[kPathSize] = {};  // the lock file we hold, "" when none
char lockName[kPathSize] = {};  // the lock file for the port being opened

// The directory of the lock files, nullptr when there is none to use.
const char* lockDirectory() {
    const char* dir = getenv("VASTREL_LOCK_DIR");
    if (dir != nullptr && dir[0] != '\0') return dir;
    struct stat st {};
    if (stat("/var/lock", &st) == 0 && S_ISDIR(st.st_mode)) return "/var/lock";
    return nullptr;
}

// LCK.. and the base name of the device the path leads to, as UUCP names
// its locks (ttyUSB0 for /dev/ttyUSB0 and for every link to it), so that
// two links of the same last word to different ports do not lock each
// other, and two names of one port do.
void buildName(const char* dir, const char* path) {
    char device[kPathSize];
    const char* named = realpath(path, device) != nullptr ? device : path;
    const char* base = strrchr(named, '/');
    base = base != nullptr ? base + 1 : named;
    snprintf(lockName, sizeof lockName, "%.3800s/LCK..%.255s", dir, base);
}

// The process id in a lock file: ASCII (HDB UUCP, "%10d\n") or a binary int.
long readHolder(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[64] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    if (n == 4 && (text[0] < ' ' || text[0] > '9')) {
        int binary = 0;
        memcpy(&binary, text, sizeof binary);
        return binary;
    }
    return strtol(text, nullptr, 10);
}

bool alive(long pid) { return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

void releaseAtExit() { release(); }

// Any way out through exit() removes the lock file too: a lock left behind
// names a process id that the system soon gives to another program.
void releaseAtEveryExit() {
    static bool registered = false;
    if (!registered) registered = atexit(releaseAtExit) == 0;
}

// Writes our pid into a new file and links it to the lock name, which fails
// when the name exists: two programs cannot both take it.
bool linkLockFile(const char* dir) {
    char temporary[kPathSize];
    snprintf(temporary, sizeof temporary, "%s/LTMP.%ld", dir, static_cast<long>(getpid()));
    int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    char text[16];
    int n = snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
    bool written = write(fd, text, static_cast<size_t>(n)) == n;
    close(fd);
    bool linked = written && link(temporary, lockName) == 0;
    int saved = errno;
    unlink(temporary);
    errno = saved;
    return linked;
}

bool takeLockFile(const char* path, char* why, size_t whySize) {
    const char* dir = lockDirectory();
    if (dir == nullptr) return true;
    buildName(dir, path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (linkLockFile(dir)) {
            snprintf(lockPath, sizeof lockPath, "%s", lockName);
            return true;
        }
        if (errno != EEXIST) {
            // A lock directory we may not write in: the flock still guards the port.
            return true;
        }
        long holder = readHolder(lockName);
        if (holder == static_cast<long>(getpid())) {
            snprintf(lockPath, sizeof lockPath, "%s", lockName);
            return true;
        }
        if (alive(holder)) {
            snprintf(why, whySize, "%s: locked by process %ld", path, holder);
            return false;
        }
        unlink(lockName);  // stale: its process has gone
    }
    snprintf(why, whySize, "%s: cannot take the lock %s", path, lockName);
    return false;
}

// The process holding a flock on the file, from /proc/locks; -1 when unknown.
long flockHolder(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    FILE* f = fopen("/proc/locks", "re");
    if (f == nullptr) return -1;
    char row[256];
    long found = -1;
    while (found < 0 && fgets(row, sizeof row, f) != nullptr) {
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        char kind[16], mode[16], access[16];
        if (sscanf(row, "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &major,
                   &minor, &inode) == 7 &&
            strcmp(kind, "FLOCK") == 0 && inode == st.st_ino && makedev(major, minor) == st.st_dev)
            found = pid;
    }
    fclose(f);
    return found;
}

}  // namespace

bool take(const char* path, int fd, char* why, size_t whySize) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        long holder = flockHolder(fd);
        if (holder > 0) snprintf(why, whySize, "%s: in use by process %ld", path, holder);
        else snprintf(why, whySize, "%s: in use by another program", path);
        return false;
    }
    if (takeLockFile(path, why, whySize)) {
        releaseAtEveryExit();
        return true;
    }
    flock(fd, LOCK_UN);
    return false;
}

void release() {
    if (lockPath[0] == '\0') return;
    // Only our own lock: a lock another program took after ours was
    // removed by hand stays.
    if (readHolder(lockPath) == static_cast<long>(getpid())) unlink(lockPath);
    lockPath[0] = '\0';
}

void releaseQuickly() {
    if (lockPath[0] != '\0') unlink(lockPath);
}

const char* fileName() { return lockPath; }

}  // namespace LineLock
