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

void put(uint8_t ch) { Platform::consolePut(ch); }

void write(const uint8_t* bytes, int count) { Platform::consoleWrite(bytes, count); }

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

int readKey() {
    int ch = Platform::directConsoleInput();
    if (ch < 0) return 0;
    lastKeyExtended = ch == 0;
    lastKeyKeypad = ch != 0 && Platform::keyFromKeypad();
    if (ch != 0) return ch;
    // An extended key: the scan code follows.
    int code;
    while ((code = Platform::directConsoleInput()) < 0) IdleStep();
    lastScanCode = static_cast<uint8_t>(code);
    return (code & 0xFF) | 0x80;
}

const char* makeVisible(char* dest, unsigned size, const char* text) {
    if (size == 0) return dest;
    unsigned out = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto ch = static_cast<uint8_t>(*p);
        const bool control = ch < 0x20 || ch == 0x7F;
        if (out + (control ? 2 : 1) >= size) break;
        if (control) {
            dest[out++] = '^';
            dest[out++] = static_cast<char>(ch ^ 0x40);
        } else {
            dest[out++] = static_cast<char>(ch);
        }
    }
    dest[out] = '\0';
    return dest;
}

}  // namespace Console

int PollInput() {
    ReceiveRing::fill();
    return Console::readKey();
}

void IdleStep() { Platform::idle(); }
