// Received names kept inside the chosen directory.
#include "zmodem/zmodem_names.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/dos.h"

namespace {

constexpr int kLongestName = 64;

char MapNameChar(unsigned char ch) {
    if (ch < 0x20 || ch == 0x7F || ch == static_cast<unsigned char>(Dos::switchChar())) return '$';
    return static_cast<char>(ch);
}

// The length of the UTF-8 sequence at p (at most left bytes) and its code
// point, or 0 when p does not begin one.
int Utf8Sequence(const unsigned char* p, size_t left, uint32_t* code) {
    int length = 0;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) length = 2;
    else if (p[0] >= 0xE0 && p[0] <= 0xEF) length = 3;
    else if (p[0] >= 0xF0 && p[0] <= 0xF4) length = 4;
    if (length == 0 || static_cast<size_t>(length) > left) return 0;
    uint32_t c = p[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = c << 6 | (p[i] & 0x3F);
    }
    *code = c;
    return length;
}

// Copies the name part, each control character (C0, DEL, and C1 whether
// it comes as a UTF-8 character or as a lone byte) and the option
// character as '$'; other UTF-8 characters and other bytes as they are.
void CopyName(const unsigned char* name, size_t length, char* out) {
    for (size_t i = 0; i < length;) {
        uint32_t code = 0;
        const int sequence = name[i] >= 0x80 ? Utf8Sequence(name + i, length - i, &code) : 0;
        if (sequence > 0 && code >= 0xA0) {
            memcpy(out, name + i, static_cast<size_t>(sequence));
            out += sequence;
            i += static_cast<size_t>(sequence);
        } else if (sequence > 0 || (name[i] >= 0x80 && name[i] < 0xA0)) {
            *out++ = '$';
            i += sequence > 0 ? static_cast<size_t>(sequence) : 1;
        } else {
            *out++ = MapNameChar(name[i]);
            ++i;
        }
    }
    *out = '\0';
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
    CopyName(reinterpret_cast<const unsigned char*>(name), length, out + prefix);
    return true;
}
