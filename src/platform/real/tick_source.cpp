// The 60 Hz tick, read from the clock when the platform is entered.
#include "platform/real/tick_source.h"

#include <time.h>

#include <atomic>

namespace TickSource {

namespace {

constexpr int64_t kNanosecond = 1000000000;
constexpr int64_t kMillisecond = 1000000;

// The handler at start-up: it only ends the interrupt.
void endOfInterrupt() {}

std::atomic<Platform::InterruptHandler> vector{endOfInterrupt};
std::atomic<bool> started{false};
// Tick k is due at origin + k/60 s, computed from k each time so that no
// rounding accumulates.  The origin moves forward by the time the process
// was held (stopped), so that a stop does not count as time waited.
std::atomic<int64_t> origin{0};
std::atomic<int64_t> heldAt{0};
std::atomic<uint64_t> delivered{0};
bool delivering = false;  // a handler that enters the platform delivers nothing more

int64_t now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * kNanosecond + t.tv_nsec;
}

int64_t dueAt(uint64_t k) {
    return origin.load(std::memory_order_relaxed) + static_cast<int64_t>(k) * kNanosecond / kRate;
}

uint64_t dueBy(int64_t t) {
    const int64_t since = t - origin.load(std::memory_order_relaxed);
    return since <= 0 ? 0 : static_cast<uint64_t>(since * kRate / kNanosecond);
}

}  // namespace

void start() {
    if (started.load()) return;
    origin.store(now());
    heldAt.store(0);
    delivered.store(0);
    started.store(true);
}

void stop() { started.store(false); }

bool running() { return started.load(); }

Platform::InterruptHandler handler() { return vector.load(std::memory_order_acquire); }

void setHandler(Platform::InterruptHandler h) {
    vector.store(h != nullptr ? h : endOfInterrupt, std::memory_order_release);
}

void deliver() {
    if (!started.load(std::memory_order_relaxed) || delivering) return;
    const uint64_t due = dueBy(now());
    uint64_t k = delivered.load(std::memory_order_relaxed);
    if (k >= due) return;
    delivering = true;
    for (; k < due; ++k) {
        vector.load(std::memory_order_acquire)();
        delivered.store(k + 1, std::memory_order_relaxed);
    }
    delivering = false;
}

uint64_t ticks() { return delivered.load(std::memory_order_relaxed); }

int64_t msUntil(uint64_t n) {
    const int64_t left = dueAt(n) - now();
    return left <= 0 ? 0 : (left + kMillisecond - 1) / kMillisecond;
}

void holdStart() {
    if (started.load(std::memory_order_relaxed)) heldAt.store(now(), std::memory_order_relaxed);
}

void holdEnd() {
    const int64_t at = heldAt.exchange(0, std::memory_order_relaxed);
    if (at != 0) origin.fetch_add(now() - at, std::memory_order_relaxed);
}

}  // namespace TickSource
