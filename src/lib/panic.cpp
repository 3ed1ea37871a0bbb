#include "lib/panic.hpp"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <mutex>

namespace vorna::shell {
namespace {

// The process-wide hook: set once at start-up, read by whichever thread panics.
struct HookCell {
  std::mutex mutex;
  std::function<void()> hook;
};

HookCell& hook_cell() {
  static HookCell cell;
  return cell;
}

}  // namespace

void panic(const std::string& message) { throw Panic(message); }

void install_panic_hook(std::function<void()> hook) {
  {
    std::scoped_lock lock(hook_cell().mutex);
    hook_cell().hook = std::move(hook);
  }
  std::set_terminate([] {
    std::string message = "terminate called without an active exception";
    if (std::current_exception()) message = current_exception_message();
    die_of_panic("unknown", message);
  });
}

void run_panic_hook() noexcept {
  std::function<void()> hook;
  {
    std::scoped_lock lock(hook_cell().mutex);
    hook = hook_cell().hook;
  }
  if (!hook) return;
  try {
    hook();
  } catch (...) {
  }
}

void die_of_panic(std::string_view thread, std::string_view message) noexcept {
  run_panic_hook();
  std::fprintf(stderr, "thread '%.*s' panicked: %.*s\n", static_cast<int>(thread.size()), thread.data(),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  _exit(101);
}

std::string current_exception_message() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace vorna::shell
