// The 60 Hz tick clock and its Tickers.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/platform.h"

// A signed millisecond count; 16 is added 60 times a second while registered.
using Ticker = std::atomic<int32_t>;

namespace TickClock {
extern Ticker timer;
// Milliseconds since start-up, never set back by the program: the clock for
// "how long ago" that needs no Ticker slot.  Wraps after 24 days; compare
// differences as unsigned.
extern Ticker uptime;
void install();
void remove();
void onTick();
int addTicker(Ticker* ticker);       // slot 0..7, or -1
int removeTicker(int slot);          // 0, or -1
}  // namespace TickClock

// One step of a loop that waits: sleeps until the line or the keyboard has
// something, or at most until `ticks` more ticks are due: 1 (the next tick)
// when the loop waits on the time without saying for how long, the ticks
// until its Ticker reaches its limit (TicksUntil), or kNoTickLimit when only
// input can end the wait.  Looks themselves never wait, so every loop that
// waits for a key, a byte or the time calls this when its look found nothing.
void IdleStep(int32_t ticks = 1);
using Platform::kNoTickLimit;

// The ticks until a registered Ticker now at `now` reaches `limit`; at least 1.
int32_t TicksUntil(int32_t now, int32_t limit);
