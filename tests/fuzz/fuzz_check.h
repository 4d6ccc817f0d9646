// Failing a fuzz check with a message, and reading the fuzz input.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Fuzz {

// Prints the message and aborts, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("fuzz check failed: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition, ...)                   \
    do {                                             \
        if (!(condition)) ::Fuzz::Fail(__VA_ARGS__); \
    } while (0)

// The fuzz input, read from the front.  Past the end every byte reads 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    std::string take(size_t n) {
        if (n > size_ - at_) n = size_ - at_;
        std::string s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }
    // A length byte and then that many bytes (fewer at the end).
    std::string chunk() { return take(byte()); }
    std::string rest() { return take(size_ - at_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace Fuzz
