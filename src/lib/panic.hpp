#pragma once

// Panics: failures the program does not recover from. `panic` throws a `Panic`; whoever
// catches one at the edge of a thread calls `die_of_panic` (window thread) or lets the
// command layer reject the call (tasks). Either way the panic hook runs first, so a system
// proxy pointed at our core is switched off whatever fails.
//
// No exception may unwind through GLib, GTK or WebKit frames: every callback runs its body
// through `guarded` (a named function is connected as `catching<&function>`), which hands
// what it caught to `die_of_panic`. std::terminate is the backstop.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vorna::shell {

struct Panic : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void panic(const std::string& message);

// Installs the process's panic hook (runtime/panic_hook.hpp: one per process, also run by a
// detached task that fails) and the terminate handler that runs it. The hook must not throw.
void install_panic_hook(std::function<void()> hook);

// Runs the hook, if installed; a hook that throws is ignored.
void run_panic_hook() noexcept;

// Runs the hook, writes "thread '<name>' panicked: <message>" to standard error and ends
// the process with status 101.
[[noreturn]] void die_of_panic(std::string_view thread, std::string_view message) noexcept;

// The message of what was caught in a catch (...) block.
std::string current_exception_message();

// The body of a GLib, GTK or WebKit callback on the window thread: what it throws ends the
// program as a panic of thread 'main' instead of unwinding into C frames.
template <class F>
auto guarded(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    die_of_panic("main", current_exception_message());
  }
}

template <auto callback>
struct Catching;

template <class Result, class... Args, Result (*callback)(Args...)>
struct Catching<callback> {
  static Result call(Args... args) noexcept {
    return guarded([&]() -> Result { return callback(args...); });
  }
};

// `callback` as a C callback whose body runs guarded: G_CALLBACK(catching<&on_destroy>).
template <auto callback>
inline constexpr auto catching = &Catching<callback>::call;

}  // namespace vorna::shell
