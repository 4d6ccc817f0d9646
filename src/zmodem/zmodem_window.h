// What both ZMODEM engines share: their timings, the transfer window's
// fields for the file in hand (the record's name, offset and size, and the
// tries), a fault's one try more, and the cancel.
#pragma once
#include <cstdint>

namespace ZmodemWindow {

constexpr uint16_t kHeaderTimeout = 1000;  // hundredths
constexpr uint16_t kTries = 10;
constexpr uint32_t kShowEvery = 16384;     // bytes between counts in the window

int16_t triesLeft();
// More tries used than the limit allows.
bool gaveUp();
// The file's line of the window with status beside it.
void show(const char* status);

// After a silence or a damaged frame.  A line that is gone is shown and
// fails the transfer (kLineGone); else one more try is counted, the status
// shown and the keyboard looked at (the cancel key asks whether to go on):
// kGivenUp once the user gives up, kAgain otherwise.
enum class Outcome { kAgain, kLineGone, kGivenUp };
Outcome fault(const char* status);

// Cancels the session on the line and shows why, then swallows what the
// peer still sends of it; the transfer fails.
void cancel(const char* reason);

// The keyboard, for the frame reader while it waits or the line streams
// (Zmodem::In::setLook): true once the user has given up.
bool look();

}  // namespace ZmodemWindow
