// The 60 Hz tick clock: eight Ticker slots and the timer, advanced by the
// tick handler hooked into the platform's tick vector.
#include "machine/tick_clock.h"

#include "platform/platform.h"

namespace TickClock {

Ticker timer{0};
Ticker uptime{0};

namespace {

constexpr int kSlots = 8;
constexpr int32_t kTickMilliseconds = 16;

// The handler reads the slots between any two steps of the program, so a
// slot changes in one atomic store.
std::atomic<Ticker*> slots[kSlots];
std::atomic<Platform::InterruptHandler> previousHandler{nullptr};

}  // namespace

void onTick() {
    for (auto& slot : slots) {
        Ticker* ticker = slot.load(std::memory_order_acquire);
        if (ticker != nullptr) ticker->fetch_add(kTickMilliseconds, std::memory_order_relaxed);
    }
    timer.fetch_add(kTickMilliseconds, std::memory_order_relaxed);
    uptime.fetch_add(kTickMilliseconds, std::memory_order_relaxed);
    // The previous handler ends the interrupt.
    Platform::InterruptHandler previous = previousHandler.load(std::memory_order_acquire);
    if (previous != nullptr) previous();
}

void install() {
    previousHandler.store(Platform::getVector(Platform::kTickVector), std::memory_order_release);
    Platform::setVector(Platform::kTickVector, onTick);
}

void remove() {
    Platform::setVector(Platform::kTickVector, previousHandler.load(std::memory_order_acquire));
}

int addTicker(Ticker* ticker) {
    for (int i = 0; i < kSlots; ++i) {
        Ticker* expected = nullptr;
        if (slots[i].compare_exchange_strong(expected, ticker, std::memory_order_acq_rel)) return i;
    }
    return -1;
}

int removeTicker(int slot) {
    if (static_cast<unsigned>(slot) >= kSlots) return -1;
    slots[slot].store(nullptr, std::memory_order_release);
    return 0;
}

}  // namespace TickClock

void IdleStep(int32_t ticks) { Platform::idle(ticks); }

int32_t TicksUntil(int32_t now, int32_t limit) {
    if (limit <= now) return 1;
    constexpr int64_t kStep = 16;  // ms a tick adds
    const int64_t ticks = (static_cast<int64_t>(limit) - now + kStep - 1) / kStep;
    return ticks < kNoTickLimit ? static_cast<int32_t>(ticks) : kNoTickLimit;
}
