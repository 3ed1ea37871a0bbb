#pragma once

// Connection history, the core's output lines and the onboarding flag.

#include "commands/table.hpp"

namespace vorna::commands::history {

runtime::Task<Result> get_connection_history(TaskCall call);
runtime::Task<Result> clear_connection_history(TaskCall call);
runtime::Task<Result> get_logs(TaskCall call);
runtime::Task<Result> clear_logs(TaskCall call);
runtime::Task<Result> get_onboarding_completed(TaskCall call);
runtime::Task<Result> complete_onboarding(TaskCall call);

}  // namespace vorna::commands::history
