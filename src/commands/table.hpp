#pragma once

// The one table of the program's commands: name, thread, argument list and handler. The
// dispatcher and the argument texts come from it; the handlers live in one file per group
// (connection, settings, servers, subscriptions, latency, history, transfer, system).

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "commands/arguments.hpp"
#include "commands/context.hpp"
#include "commands/invocation.hpp"
#include "commands/result.hpp"
#include "runtime/runtime.hpp"

namespace vorna::commands {

enum class Thread : std::uint8_t {
  window,  // runs inside handle_invoke on the window thread and has answered when it returns
  task,    // a task of its own on the runtime, with the shared context
};

// What a task command's body receives. The context is never null here.
struct TaskCall {
  std::string_view name;
  runtime::Context runtime;
  std::shared_ptr<AppContext> context;
  Arguments args;

  AppContext& ctx() const { return *context; }
};

// What a window-thread command's body receives: no context.
struct WindowCall {
  std::string_view name;
  runtime::Context runtime;
  Arguments args;
};

using TaskHandler = runtime::Task<Result> (*)(TaskCall call);
using WindowHandler = Result (*)(WindowCall call);

struct CommandRow {
  std::string_view name;
  Thread thread;
  std::span<const ArgumentSpec> arguments;  // read in this order
  TaskHandler task = nullptr;               // set for Thread::task
  WindowHandler window = nullptr;           // set for Thread::window
  // Reads the arguments before looking at the context (so an argument error wins over a
  // missing context); every other command looks at the context first.
  bool arguments_first = false;
  // Walks or replaces whole lists: once it has answered, the memory it freed goes back to the
  // system (see platform/free_memory.hpp).
  bool gives_back_memory = false;
};

// All commands, in the order of the interface's reference.
std::span<const CommandRow> command_table();

// The row named exactly `name` (case matters), or null.
const CommandRow* find_command(std::string_view name);

// Runs one call of `row`: a window-thread command here and now, a task command as a detached
// task on `runtime` (`row` must outlive the call). Every call is answered exactly once; a body that throws runs the
// context's task-panic hook and is answered "Internal error: {what}".
void run_command(const CommandRow& row, runtime::Context runtime, std::shared_ptr<AppContext> context,
                 Invocation call);

// The texts of the dispatcher's own answers.
std::string context_missing_message(std::string_view name);
std::string internal_error_message(std::string_view what);  // "Internal error: {}"

}  // namespace vorna::commands
