// The exit hooks: a fixed table of functions run once by exitProgram.
#include "platform/common/exit_hooks.h"

#include <atomic>

#include "platform/platform.h"

namespace {

Platform::ExitHook hooks[Platform::kExitHooks] = {};
std::atomic<bool> inRun{false};

}  // namespace

namespace Platform {

int addExitHook(ExitHook hook) {
    if (hook == nullptr) return -1;
    for (ExitHook h : hooks) {
        if (h == hook) return 0;
    }
    for (ExitHook& h : hooks) {
        if (h == nullptr) {
            h = hook;
            return 0;
        }
    }
    return -1;
}

void removeExitHook(ExitHook hook) {
    for (ExitHook& h : hooks) {
        if (h == hook) h = nullptr;
    }
}

}  // namespace Platform

namespace ExitHooks {

void run() {
    if (inRun.exchange(true)) return;
    for (int i = Platform::kExitHooks - 1; i >= 0; --i) {
        Platform::ExitHook hook = hooks[i];
        hooks[i] = nullptr;
        if (hook != nullptr) hook();
    }
    inRun.store(false);
}

bool running() { return inRun.load(); }

void clear() {
    for (Platform::ExitHook& h : hooks) h = nullptr;
    inRun.store(false);
}

}  // namespace ExitHooks
