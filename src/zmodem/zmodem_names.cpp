// Received names kept inside the chosen directory.
#include "zmodem/zmodem_names.h"

#include <cstdio>
#include <cstring>

#include "platform/dos.h"

namespace {

constexpr int kLongestName = 64;

char MapNameChar(unsigned char ch) {
    if (ch < 0x20 || ch == 0x7F || ch == static_cast<unsigned char>(Dos::switchChar())) return '$';
    return static_cast<char>(ch);
}

}  // namespace

bool TakeReceivedName(const char* directory, const char* sent, char* out, size_t size) {
    const char* name = sent;
    for (const char* p = sent; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
    }
    const size_t length = strlen(name);
    if (length == 0 || name[0] == '.' || length > kLongestName) return false;
    const size_t prefix = strlen(directory);
    if (prefix + length + 1 > size) return false;
    memcpy(out, directory, prefix);
    for (size_t i = 0; i < length; ++i) {
        out[prefix + i] = MapNameChar(static_cast<unsigned char>(name[i]));
    }
    out[prefix + length] = '\0';
    return true;
}
