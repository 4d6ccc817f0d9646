// vastrel --list: the serial ports on this machine.  Nothing is opened: a
// port opened raises DTR, and many boards reset when it rises.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/real/platform_real.h"

namespace {

constexpr int kMaxPorts = 256;
constexpr int kNameSize = 256;
constexpr int kPathSize = 4096;

struct Port {
    char name[kNameSize];
};
Port found[kMaxPorts];
int foundCount = 0;
Port devices[kMaxPorts];  // the devices the by-id names lead to
int deviceCount = 0;

// Names in the order people count them: ttyS2 before ttyS10.
int naturalCompare(const void* a, const void* b) {
    const char* x = static_cast<const Port*>(a)->name;
    const char* y = static_cast<const Port*>(b)->name;
    while (*x != '\0' && *y != '\0') {
        if (*x >= '0' && *x <= '9' && *y >= '0' && *y <= '9') {
            char* xEnd;
            char* yEnd;
            unsigned long nx = strtoul(x, &xEnd, 10);
            unsigned long ny = strtoul(y, &yEnd, 10);
            if (nx != ny) return nx < ny ? -1 : 1;
            x = xEnd;
            y = yEnd;
            continue;
        }
        if (*x != *y) return static_cast<unsigned char>(*x) - static_cast<unsigned char>(*y);
        ++x;
        ++y;
    }
    return static_cast<unsigned char>(*x) - static_cast<unsigned char>(*y);
}

// The names in directory, those that begin with one of prefixes.
void collect(const char* directory, const char* const* prefixes, int prefixCount) {
    foundCount = 0;
    DIR* d = opendir(directory);
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || foundCount >= kMaxPorts) continue;
        bool wanted = prefixCount == 0;
        for (int i = 0; i < prefixCount; ++i)
            if (strncmp(e->d_name, prefixes[i], strlen(prefixes[i])) == 0) wanted = true;
        if (wanted) snprintf(found[foundCount++].name, kNameSize, "%.250s", e->d_name);
    }
    closedir(d);
    qsort(found, static_cast<size_t>(foundCount), sizeof found[0], naturalCompare);
}

bool listedDevice(const char* path) {
    for (int i = 0; i < deviceCount; ++i)
        if (strcmp(devices[i].name, path) == 0) return true;
    return false;
}

// A ttyS node is there whether or not a UART is behind it: the kernel's
// type of the port says (0 is none).
bool uartPresent(const char* name) {
    char path[kPathSize];
    snprintf(path, sizeof path, "/sys/class/tty/%.250s/type", name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[16] = {};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    return n > 0 && atoi(text) != 0;
}

}  // namespace

namespace RealPlatform {

void listPorts(void (*out)(const char* line)) {
    // The root of the device tree, for the tests of this listing.
    const char* dev = getenv("VASTREL_DEV");
    if (dev == nullptr || dev[0] == '\0') dev = "/dev";
    char directory[kPathSize];
    char line[2 * kPathSize + 8];
    snprintf(directory, sizeof directory, "%.3000s/serial/by-id", dev);
    collect(directory, nullptr, 0);
    deviceCount = 0;
    for (int i = 0; i < foundCount; ++i) {
        char path[kPathSize];
        snprintf(path, sizeof path, "%.3000s/%.250s", directory, found[i].name);
        char* real = realpath(path, nullptr);
        if (real == nullptr) continue;  // a link left behind by a device gone
        snprintf(line, sizeof line, "%.4000s -> %.4000s", path, real);
        out(line);
        if (deviceCount < kMaxPorts) snprintf(devices[deviceCount++].name, kNameSize, "%.250s", real);
        free(real);
    }
    static const char* const kPrefixes[] = {"ttyUSB", "ttyACM", "ttyS"};
    collect(dev, kPrefixes, 3);
    for (int i = 0; i < foundCount; ++i) {
        snprintf(line, sizeof line, "%.3000s/%.250s", dev, found[i].name);
        if (listedDevice(line)) continue;
        if (strncmp(found[i].name, "ttyS", 4) == 0 && !uartPresent(found[i].name)) continue;
        out(line);
    }
}

bool isDevice(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace RealPlatform
