// The 60 Hz tick, kept by the clock instead of a thread: tick k is due at
// k/60 s after start, and the ticks that are due are delivered (the handler
// in the tick vector called once for each, in order) whenever the platform
// is entered: at every idle step and with the line's requests.  Nothing
// wakes the process for a tick; the idle step sleeps until the tick its
// caller waits for.
//
//   TickSource::start / stop   tick 0 now / no more ticks
//   TickSource::handler / setHandler   the tick vector (an atomic pointer)
//   TickSource::deliver        calls the handler for every tick now due
//   TickSource::ticks          ticks delivered since start
//   TickSource::msUntil        real time until tick n is due
//   TickSource::holdStart / holdEnd   the time between them (a stopped
//                              process) does not count
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace TickSource {

constexpr int kRate = 60;

void start();
void stop();
bool running();

Platform::InterruptHandler handler();
void setHandler(Platform::InterruptHandler h);

void deliver();
uint64_t ticks();
// Milliseconds from now until tick n is due, rounded up; 0 when it is.
int64_t msUntil(uint64_t n);

// Both may be called from a signal handler.
void holdStart();
void holdEnd();

}  // namespace TickSource
