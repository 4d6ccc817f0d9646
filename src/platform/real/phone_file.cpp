// Files of the host read whole: the phone directory, a script.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/real/line_driver.h"
#include "platform/real/platform_real.h"

namespace {
// Set by settlePhoneDirectory and read by readPhoneDirectory, so the settling has to come first.
char directoryPath[4096] = "";
}  // namespace

namespace RealPlatform {

// The first match wins: given is taken as it stands, then an absolute name, then the configuration
// directories. Nothing here checks that the file exists; a path over 4095 bytes is cut.
void settlePhoneDirectory(const char* given, const char* name) {
    if (given != nullptr) {
        snprintf(directoryPath, sizeof directoryPath, "%s", given);
        return;
    }
    if (name[0] == '/') {
        snprintf(directoryPath, sizeof directoryPath, "%s", name);
        return;
    }
    // The XDG base directory rules: a relative XDG_CONFIG_HOME is ignored.
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        snprintf(directoryPath, sizeof directoryPath, "%s/vastrel/%s", config, name);
        return;
    }
    // With HOME=/home/u and the name a.dir this gives /home/u/.config/vastrel/a.dir; without HOME
    // the path is relative to the working directory.
    const char* home = getenv("HOME");
    snprintf(directoryPath, sizeof directoryPath, "%s/.config/vastrel/%s",
             home != nullptr && home[0] != '\0' ? home : ".", name);
}

}  // namespace RealPlatform

namespace Platform {

// Returns the byte count, or -1 with the reason in why. No NUL is added, and a result equal to
// size can mean that the file goes on.
int readHostFile(const char* path, char* buffer, int size, char* why, int whySize) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    int total = 0;
    while (fd >= 0 && total < size) {
        ssize_t n = read(fd, buffer + total, static_cast<size_t>(size - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            // Sends a failed read to the same exit as a failed open, with nothing left to close.
            fd = -1;
            break;
        }
        if (n == 0) break;
        total += static_cast<int>(n);
    }
    if (fd < 0) {
        snprintf(why, static_cast<size_t>(whySize), "%.400s: %s", path, strerror(errno));
        return -1;
    }
    close(fd);
    return total;
}

void openLine(const char* name) { LineDriver::configure(name); }

// On -1 (no such file) path still names the place looked in; on -2 it holds the path and the
// reason instead.
int readPhoneDirectory(char* buffer, int size, char* path, int pathSize) {
    snprintf(path, static_cast<size_t>(pathSize), "%s", directoryPath);
    int fd = open(directoryPath, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) return -1;
        snprintf(path, static_cast<size_t>(pathSize), "%.400s: %s", directoryPath, strerror(errno));
        return -2;
    }
    int total = 0;
    while (total < size) {
        ssize_t n = read(fd, buffer + total, static_cast<size_t>(size - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Formatted before close, which may change errno.
            snprintf(path, static_cast<size_t>(pathSize), "%.400s: %s", directoryPath, strerror(errno));
            close(fd);
            return -2;
        }
        if (n == 0) break;
        total += static_cast<int>(n);
    }
    close(fd);
    return total;
}

}  // namespace Platform
