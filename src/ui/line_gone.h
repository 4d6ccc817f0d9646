// The mark of a line that has gone: "Line gone: " and what happened, on the
// message row, until the line is back.
#pragma once

// Shows the mark (with a bell when told so).
void ShowLineGone(bool bell);
// Whether the mark is the message shown now (no other came since).
bool LineGoneShown();
