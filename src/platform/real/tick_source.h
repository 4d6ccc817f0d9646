// The 60 Hz tick: a thread that calls the handler in the tick vector sixty
// times a second on a steady-clock schedule, and wakes the idle step after
// each tick.
//
//   TickSource::start / stop   run and end the thread
//   TickSource::handler / setHandler   the tick vector (an atomic pointer)
//   TickSource::wakeDescriptor an eventfd readable after every tick (-1 before start)
//   TickSource::drainWake      empties it
//   TickSource::ticks          ticks delivered since start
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

int wakeDescriptor();
void drainWake();
uint64_t ticks();

}  // namespace TickSource
