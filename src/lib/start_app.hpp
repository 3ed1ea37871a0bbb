#pragma once

#include <functional>
#include <memory>
#include <span>

#include "commands/context.hpp"
#include "core/manager.hpp"
#include "runtime/runtime.hpp"

namespace vorna {

// What a program built from the same sources may add: the panic test program reaches the
// runtime and the context through it and makes a hook throw, the end-to-end program points the cores at loopback
// through it, a start-up test holds the set-up with it. The program itself passes nothing.
struct StartHooks {
  // Adjusts the core manager's options before the manager is made.
  std::function<void(core::CoreManagerOptions&)> core_manager;
  // Runs on the thread that reads the state, once it is read and before the set-up goes on;
  // the window thread is not held meanwhile.
  std::function<void()> state_read;
  // Runs on the window thread at the end of the set-up, before the window opens.
  std::function<void(runtime::Context, std::shared_ptr<commands::AppContext>)> after_setup;
  // Runs on the window thread as the window is destroyed, before the shut-down.
  std::function<void()> window_destroyed;
};

// Runs the whole program and returns its exit status.
int start_app(std::span<char*> args, StartHooks hooks = {});

}  // namespace vorna
