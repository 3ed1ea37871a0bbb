#pragma once

// The process's panic hook: what runs when something fails that the program does not recover
// from (the program switches the system proxy off there), on the thread where it failed. One
// per process, like the terminate handler it goes with; the start-up sets it before anything
// that can fail. A detached task that fails runs it too (spawn in runtime.hpp).

#include <functional>

namespace vorna::runtime {

// Replaces the hook; an empty function removes it. The hook must not block on the runtime,
// which may be what failed.
void set_panic_hook(std::function<void()> hook);

// Runs the hook, if one is set; a hook that throws is ignored.
void run_panic_hook() noexcept;

}  // namespace vorna::runtime
