#include "commands/dispatch.hpp"

#include <exception>
#include <string>
#include <utility>

#include "commands/table.hpp"
#include "log/log.hpp"
#include "platform/free_memory.hpp"

namespace vorna::commands {
namespace {

void deliver(Responder& responder, Result result) {
  if (result) {
    responder.resolve_text(std::move(result->text));
  } else {
    responder.reject(std::move(result.error()));
  }
}

std::string describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// The body of a task command, up to its result. Argument errors and a missing context are
// ordinary results; only a fault of the body throws.
// Takes references: the caller's frame outlives the await.
runtime::Task<Result> task_result(const CommandRow& row, const runtime::Context& runtime,
                                  const std::shared_ptr<AppContext>& context, const Payload& payload) {
  std::expected<Arguments, std::string> arguments;
  if (row.arguments_first) {
    arguments = read_arguments(row.name, row.arguments, payload);
    if (!arguments) co_return failure(std::move(arguments.error()));
  }
  if (!context) co_return failure(context_missing_message(row.name));
  if (!row.arguments_first) {
    arguments = read_arguments(row.name, row.arguments, payload);
    if (!arguments) co_return failure(std::move(arguments.error()));
  }
  // Named, not a temporary: g++ 12 destroys some temporaries of a co_await expression twice.
  TaskCall call{.name = row.name, .runtime = runtime, .context = context, .args = std::move(*arguments)};
  co_return co_await row.task(std::move(call));
}

runtime::Task<void> run_task(const CommandRow& row, runtime::Context runtime, std::shared_ptr<AppContext> context,
                             Invocation call) {
  Result result;
  std::exception_ptr fault;
  try {
    result = co_await task_result(row, runtime, context, call.payload);
  } catch (...) {
    fault = std::current_exception();
  }
  if (fault) {
    // The task's locks were released as it unwound; the hook runs before the answer, as a
    // panic hook would, so the interface never sees the call end with the proxy still on.
    std::string what = describe(fault);
    log::target("vorna::commands")->error("Command {} failed: {}", row.name, what);
    if (context) on_task_panic(*context);
    result = failure(internal_error_message(what));
  }
  deliver(call.responder, std::move(result));
  if (row.gives_back_memory) {
    call.payload = nlohmann::json::object();  // a large argument goes first
    platform::give_back_free_memory();
  }
}

Result window_result(const CommandRow& row, runtime::Context runtime, const Payload& payload) {
  auto arguments = read_arguments(row.name, row.arguments, payload);
  if (!arguments) return failure(std::move(arguments.error()));
  try {
    return row.window(WindowCall{.name = row.name, .runtime = runtime, .args = std::move(*arguments)});
  } catch (const std::exception& e) {
    log::target("vorna::commands")->error("Command {} failed: {}", row.name, e.what());
    return failure(internal_error_message(e.what()));
  } catch (...) {
    log::target("vorna::commands")->error("Command {} failed", row.name);
    return failure(internal_error_message("unknown exception"));
  }
}

}  // namespace

void run_command(const CommandRow& row, runtime::Context runtime, std::shared_ptr<AppContext> context,
                 Invocation call) {
  if (row.thread == Thread::window) {
    deliver(call.responder, window_result(row, runtime, call.payload));
    return;
  }
  runtime::spawn(runtime.executor, run_task(row, runtime, std::move(context), std::move(call)), std::string(row.name));
}

bool handle_invoke(runtime::Context runtime, std::shared_ptr<AppContext> context, Invocation call) {
  const CommandRow* row = find_command(call.name);
  if (row == nullptr) return false;
  run_command(*row, runtime, std::move(context), std::move(call));
  return true;
}

std::string command_not_found_message(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace vorna::commands
