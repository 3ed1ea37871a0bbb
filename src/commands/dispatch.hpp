#pragma once

// The single door from the web interface into the program's own commands.

#include <memory>
#include <string>
#include <string_view>

#include "commands/invocation.hpp"
#include "runtime/runtime.hpp"

namespace vorna::commands {

struct AppContext;

// Matches the call's name against the 31 commands (exactly, with regard to case). Unknown:
// returns false and leaves the call unanswered (the shell answers "Command {name} not found").
// Known: a task command is started on `runtime` and answers when it ends; a window-thread
// command runs here and has answered before this returns. A null `context` means the shared
// context is not registered: task commands are rejected with the framework's text.
bool handle_invoke(runtime::Context runtime, std::shared_ptr<AppContext> context, Invocation call);

// "Command {name} not found": the shell's answer when handle_invoke returns false.
std::string command_not_found_message(std::string_view name);

}  // namespace vorna::commands
