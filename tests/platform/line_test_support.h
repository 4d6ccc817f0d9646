// Driver requests as the program makes them, for the line tests.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace LineTest {

// Set line parameters with a speed code; returns the status byte.
inline uint8_t setLine(uint8_t code = 7) {
    uint8_t block[21] = {};
    block[0] = Platform::kSetLineParameters;
    block[4] = 1;
    block[7] = 4;
    block[8] = 3;
    block[9] = code;
    block[10] = code;
    block[13] = 1;
    block[14] = 1;
    Platform::deviceControl(Platform::kAuxHandle, block, sizeof block);
    return block[1];
}

// One read request: the byte, or -1 (the driver then idled once).
inline int readByte() {
    uint8_t block[3] = {Platform::kReadCharacter, 0, 0};
    Platform::deviceControl(Platform::kAuxHandle, block, 3);
    return block[1] == 255 ? block[2] : -1;
}

inline bool transmitterReady() {
    uint8_t block[3] = {Platform::kTransmitterStatus, 0, 0};
    Platform::deviceControl(Platform::kAuxHandle, block, 3);
    return block[1] != 0;
}

inline void writeByte(uint8_t byte) {
    uint8_t block[3] = {Platform::kWriteCharacter, 0, byte};
    Platform::deviceControl(Platform::kAuxHandle, block, 3);
}

// Sends as the program does: status until ready, then the byte.
inline void send(const std::string& bytes) {
    for (unsigned char c : bytes) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!transmitterReady() && std::chrono::steady_clock::now() < until) {
        }
        writeByte(c);
    }
}

// Reads until `count` bytes arrived, `stop` is seen at the end, or the time is up.
inline std::string receive(size_t count, double seconds, const std::string& stop = "") {
    std::string got;
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
        int b = readByte();
        if (b >= 0) got.push_back(static_cast<char>(b));
        if (!stop.empty() && got.size() >= stop.size() &&
            got.compare(got.size() - stop.size(), stop.size(), stop) == 0)
            break;
    }
    return got;
}

inline std::string allBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

}  // namespace LineTest
