// Locks on a serial port while it is open, so that two programs never share
// one: flock on the device (as picocom and tio take it) and a UUCP lock file
// LCK..NAME holding our process id (as minicom, cu and C-Kermit take it) in
// VASTREL_LOCK_DIR, else /var/lock when that directory exists; NAME is the
// base name of the device the path resolves to.
//
//   LineLock::take          before using an open port: both locks, or why not
//   LineLock::release       the lock file removed (the flock goes with the descriptor)
//   LineLock::releaseQuickly the same, async-signal-safe, for a crash
//   LineLock::fileName      the lock file's path ("" when none is used)
#pragma once
#include <cstddef>

namespace LineLock {

// path: the port's name as given; fd: its open descriptor.  False with the
// reason in why (naming the holder's process id when it can be found).
bool take(const char* path, int fd, char* why, size_t whySize);
void release();
void releaseQuickly();
const char* fileName();

}  // namespace LineLock
