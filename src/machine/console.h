// Console output and keyboard input.
#pragma once
#include <cstdint>

namespace Console {
void put(uint8_t ch);
void print(const char* text);
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Key code, 0 when none; extended keys as scan code + 128.
int readKey();
}  // namespace Console

// ReceiveRing::fill, then Console::readKey.
int PollInput();
