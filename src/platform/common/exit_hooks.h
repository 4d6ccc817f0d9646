// Inside the platform: the hooks that every way out of the program runs
// (Platform::addExitHook adds them).
#pragma once

namespace ExitHooks {

// Runs every hook still set, the last added first; each runs once, and a
// call made while they run (a hook that ends up in exitProgram) returns at once.
void run();
// True while run() is running the hooks: an ending signal seen then waits.
bool running();
// Forget every hook (the simulated platform's reset).
void clear();

}  // namespace ExitHooks
