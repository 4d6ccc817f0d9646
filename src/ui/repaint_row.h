// How far the running command has drawn over the remote's screen.
#pragma once

// The last screen row the running command has covered; the prompt repaints
// the remote's screen from the copy up to it when the command returns.
extern int RepaintRow;
