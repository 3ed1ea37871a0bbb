// Not built yet: every command of this group answers that it is not available.

#include "commands/latency.hpp"

namespace vorna::commands::latency {

runtime::Task<Result> ping_server(TaskCall call) { co_return failure(not_available_message(call.name)); }

runtime::Task<Result> ping_all_servers(TaskCall call) { co_return failure(not_available_message(call.name)); }

runtime::Task<Result> auto_select_server(TaskCall call) { co_return failure(not_available_message(call.name)); }

}  // namespace vorna::commands::latency
