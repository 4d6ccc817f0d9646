// The 60 Hz tick thread.
#include "platform/real/tick_source.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace TickSource {

namespace {

constexpr int64_t kNanosecond = 1000000000;
// A thread held up longer than this (a stopped process, a loaded machine)
// does not replay the missed ticks at once: every timeout would fire together.
constexpr uint64_t kMaxCatchUp = 6;

// The handler at start-up: it only ends the interrupt.
void endOfInterrupt() {}

std::atomic<Platform::InterruptHandler> vector{endOfInterrupt};
std::atomic<bool> stopping{false};
std::atomic<uint64_t> delivered{0};
std::thread worker;
int wake = -1;

int64_t toNanoseconds(const timespec& t) { return t.tv_sec * kNanosecond + t.tv_nsec; }

timespec fromNanoseconds(int64_t ns) {
    timespec t{};
    t.tv_sec = ns / kNanosecond;
    t.tv_nsec = ns % kNanosecond;
    return t;
}

int64_t now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return toNanoseconds(t);
}

// Tick k is due at origin + k/60 s, computed from k each time so that no
// rounding accumulates.
void run() {
    int64_t origin = now();
    uint64_t k = 1;
    while (!stopping.load(std::memory_order_acquire)) {
        timespec due = fromNanoseconds(origin + static_cast<int64_t>(k) * kNanosecond / kRate);
        int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        if (rc == EINTR) continue;
        if (stopping.load(std::memory_order_acquire)) break;
        vector.load(std::memory_order_acquire)();
        delivered.fetch_add(1, std::memory_order_relaxed);
        uint64_t one = 1;
        ssize_t ignored = write(wake, &one, sizeof one);
        (void)ignored;
        ++k;
        uint64_t behind = static_cast<uint64_t>((now() - origin) * kRate / kNanosecond);
        if (behind > k + kMaxCatchUp) k = behind + 1;
    }
}

}  // namespace

void start() {
    if (worker.joinable()) return;
    if (wake < 0) wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    stopping.store(false);
    // The thread takes no signals: they interrupt the main thread's poll.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    worker = std::thread(run);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void stop() {
    if (!worker.joinable()) return;
    stopping.store(true, std::memory_order_release);
    worker.join();
}

bool running() { return worker.joinable(); }

Platform::InterruptHandler handler() { return vector.load(std::memory_order_acquire); }

void setHandler(Platform::InterruptHandler h) {
    vector.store(h != nullptr ? h : endOfInterrupt, std::memory_order_release);
}

int wakeDescriptor() { return wake; }

void drainWake() {
    uint64_t count = 0;
    if (wake >= 0) {
        ssize_t ignored = read(wake, &count, sizeof count);
        (void)ignored;
    }
}

uint64_t ticks() { return delivered.load(std::memory_order_relaxed); }

}  // namespace TickSource
