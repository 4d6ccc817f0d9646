// Console output through the platform's console service, and the keyboard.
#include "machine/console.h"

#include <cstdarg>
#include <cstdio>

#include "machine/comm_port.h"
#include "platform/platform.h"

namespace Console {

namespace {
constexpr int kPrintfBuffer = 402;
}

bool quiet = false;

void put(uint8_t ch) {
    if (quiet && ch != '\a') return;
    Platform::consolePut(ch);
}

void write(const uint8_t* bytes, int count) {
    if (quiet) {
        for (int i = 0; i < count; ++i) put(bytes[i]);
        return;
    }
    Platform::consoleWrite(bytes, count);
}

void cursor(int* row, int* col) { Platform::consoleCursor(row, col); }

void print(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) put(static_cast<uint8_t>(*p));
}

void printf(const char* format, ...) {
    char buffer[kPrintfBuffer];
    va_list args;
    va_start(args, format);
    // Output longer than the buffer is cut rather than written past it.
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    print(buffer);
}

bool lastKeyExtended = false;
bool lastKeyKeypad = false;
uint8_t lastScanCode = 0;

namespace {
int keptKey = 0;  // a key given back by unreadKey, 0 when none
}  // namespace

void unreadKey(int key) { keptKey = key; }

int readKey() {
    if (keptKey != 0) {
        // lastKeyExtended, lastKeyKeypad and lastScanCode still tell of it.
        const int key = keptKey;
        keptKey = 0;
        return key;
    }
    int ch = Platform::directConsoleInput();
    if (ch < 0) return 0;
    lastKeyExtended = ch == 0;
    lastKeyKeypad = ch != 0 && Platform::keyFromKeypad();
    if (ch != 0) return ch;
    // An extended key: the scan code follows.
    int code;
    while ((code = Platform::directConsoleInput()) < 0) IdleStep(kNoTickLimit);
    lastScanCode = static_cast<uint8_t>(code);
    return (code & 0xFF) | 0x80;
}

namespace {

// The C1 control (0x80 to 0x9F) that starts text, as the character set in
// use reads it: a byte in Latin-1, the two bytes of U+0080 to U+009F in
// UTF-8, never in CP437 (whose bytes there are letters).  Its code, or -1;
// *length is the bytes it takes.
int c1Control(const uint8_t* text, int* length) {
    const int set = Platform::characterSet();
    if (set == Platform::kLatin1 && text[0] >= 0x80 && text[0] < 0xA0) {
        *length = 1;
        return text[0];
    }
    if (set == Platform::kUtf8 && text[0] == 0xC2 && text[1] >= 0x80 && text[1] < 0xA0) {
        *length = 2;
        return text[1];
    }
    return -1;
}

}  // namespace

const char* makeVisible(char* dest, unsigned size, const char* text) {
    if (size == 0) return dest;
    unsigned out = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p != '\0') {
        const uint8_t ch = *p;
        int length = 1;
        const int c1 = c1Control(p, &length);
        const bool control = ch < 0x20 || ch == 0x7F;
        // A C1 control as cat -v shows it: M- and the caret form of its low
        // seven bits (CSI, 0x9B, as M-^[).
        const unsigned needed = c1 >= 0 ? 4 : control ? 2 : 1;
        if (out + needed >= size) break;
        if (c1 >= 0) {
            dest[out++] = 'M';
            dest[out++] = '-';
            dest[out++] = '^';
            dest[out++] = static_cast<char>((c1 & 0x7F) ^ 0x40);
        } else if (control) {
            dest[out++] = '^';
            dest[out++] = static_cast<char>(ch ^ 0x40);
        } else {
            dest[out++] = static_cast<char>(ch);
        }
        p += length;
    }
    dest[out] = '\0';
    return dest;
}

}  // namespace Console

int PollInput() {
    ReceiveRing::fill();
    return Console::readKey();
}

