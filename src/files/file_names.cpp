// File-name words, directory names and wildcard searches over the DOS services.
#include "files/file_names.h"

#include <cstring>

#include "ui/prompts.h"

// Names on this system are written with slashes too (sub/notes.txt,
// /home/me/notes.txt), so the option character ends no name here.
void TakeName(char* dest, const char* src) {
    while (*src != '\0' && !IsWordSeparator(static_cast<unsigned char>(*src))) {
        *dest++ = *src++;
    }
    *dest = '\0';
}

// The backslash and the slash both separate directories.
int IsPathSeparator(int ch) { return ch == '\\' || ch == '/'; }

int SplitDirectory(char* dest, const char* path) {
    int start = 0;
    for (int i = 0; path[i] != '\0'; ++i) {
        if (path[i] == ':' || IsPathSeparator(static_cast<unsigned char>(path[i]))) {
            start = i + 1;
        }
    }
    std::memcpy(dest, path, static_cast<size_t>(start));
    dest[start] = '\0';
    return start;
}

int NamesDirectory(const char* name) {
    const size_t length = std::strlen(name);
    if (length == 0) return 1;
    const unsigned char last = static_cast<unsigned char>(name[length - 1]);
    if (last == ':' || IsPathSeparator(last)) return 1;
    const int attributes = Dos::getAttributes(name);
    return attributes >= 0 && (attributes & Dos::kAttrDirectory) != 0;
}

int ExpandDirectory(char* pattern) {
    if (!NamesDirectory(pattern)) return 0;
    const size_t length = std::strlen(pattern);
    if (length == 0 || IsPathSeparator(static_cast<unsigned char>(pattern[length - 1]))) {
        std::strcat(pattern, "*.*");
    } else if (std::strchr(pattern, '/') != nullptr && std::strchr(pattern, '\\') == nullptr) {
        std::strcat(pattern, "/*.*");  // a name written the host's way goes on that way
    } else {
        std::strcat(pattern, "\\*.*");
    }
    return 1;
}

int FindFile(const char* pattern, int index, FindData* data) {
    const int result = index == 0 ? Dos::findFirst(pattern, data) : Dos::findNext(data);
    return result == 0;
}

DiskFreeResult DiskFree(int drive) {
    const Dos::DiskSpace space = Dos::diskFree(drive);
    return DiskFreeResult{space.sectorsPerCluster, space.freeClusters, space.bytesPerSector,
                          space.totalClusters};
}

int DriveOfPath(const char* path) {
    const unsigned char letter = static_cast<unsigned char>(path[0]);
    const bool isLetter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    if (!isLetter || path[1] != ':') return 0;
    return (letter & ~0x20) - 64;
}

int CreateKeepingBackup(const char* name, char* kept) {
    if (Dos::keepBackup(name, kept, kKeptNameSize) < 0) return -1;
    return Dos::create(name);
}

const char* RefusalText(const char* name) {
    switch (Dos::refusal(name)) {
    case Dos::kOutsideDrives: return "outside the drives";
    case Dos::kLeadsOut: return "a link that leads out of the drive";
    case Dos::kIsDirectory: return "a directory";
    case Dos::kNotAFile: return "not a plain file";
    case Dos::kAmbiguous: return "names that differ only in case";
    case Dos::kNoDrive: return "no such drive";
    case Dos::kHiddenName: return "a hidden name";
    default: return nullptr;
    }
}

const char* PlaceRefusal(const char* pattern) {
    char place[4096];
    if (std::strlen(pattern) >= sizeof place) return nullptr;
    SplitDirectory(place, pattern);
    if (place[0] == '\0' || Dos::refusal(place) == Dos::kIsDirectory) return nullptr;
    return RefusalText(place);
}
