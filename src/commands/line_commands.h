// The line itself: its framing and flow control (the l command), opening a
// gone line again (the o command), its state for the status screen, and the
// message when it goes away or comes back.
#pragma once
#include <cstdint>

void SetFraming();
void ReopenLine();
// "8N1, no flow control" and the like, at the cursor.
void ShowFraming();
// "Line NAME" or "Line gone: what happened", at the cursor.
void ShowLineState();
// Once per pass of the terminal loop: a line that went away or came back
// since the last look is told on the message line.  While it stays gone the
// message stays (and comes back after any other message has gone).
void WatchLine();
// The ticks until WatchLine can tell a change it holds back (while a fresh
// report is read first); kNoTickLimit when there is none.
int32_t WatchLineTicksLeft();
