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
uint8_t lastScanCode = 0;

int readKey() {
    int ch = Platform::directConsoleInput();
    if (ch < 0) return 0;
    lastKeyExtended = ch == 0;
    if (ch != 0) return ch;
    // An extended key: the scan code follows.
    int code;
    while ((code = Platform::directConsoleInput()) < 0) IdleStep();
    lastScanCode = static_cast<uint8_t>(code);
    return (code & 0xFF) | 0x80;
}

}  // namespace Console

int PollInput() {
    ReceiveRing::fill();
    return Console::readKey();
}

void IdleStep() { Platform::idle(); }
