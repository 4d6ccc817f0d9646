// Start-up: the program's entry point, the memory block and its division.
#pragma once
#include <cstdint>

#include "core/settings.h"     // kBannerText, kVersionText
#include "machine/comm_port.h"  // SavedBreakCheck

namespace BufferBlock {
extern uint8_t* screenArea;
extern unsigned screenAreaSize;
extern uint8_t* captureArea;
extern unsigned captureAreaSize;
extern uint8_t* ringArea;
extern unsigned ringAreaSize;
}  // namespace BufferBlock

// Brings every subsystem into its starting state and shows the banner (all
// of start-up before the terminal loop).  Ends the program on a fatal error.
void BringUp(int argc, char** argv);

// BringUp, then the terminal loop.  Does not return.
[[noreturn]] void StartUp(int argc, char** argv);
