// The real platform's start-up: host terminal, signals, line and tick.
#pragma once

namespace RealPlatform {

// Takes the host terminal (raw mode, signal handlers), names the line from
// VASTREL_LINE and starts the 60 Hz tick.
void start();

}  // namespace RealPlatform
