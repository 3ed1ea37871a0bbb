#include "runtime/panic_hook.hpp"

#include <mutex>

namespace vorna::runtime {
namespace {

// Set once at start-up, read by whichever thread fails.
struct HookCell {
  std::mutex mutex;
  std::function<void()> hook;
};

HookCell& hook_cell() {
  static HookCell cell;
  return cell;
}

}  // namespace

void set_panic_hook(std::function<void()> hook) {
  std::scoped_lock lock(hook_cell().mutex);
  hook_cell().hook = std::move(hook);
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

}  // namespace vorna::runtime
