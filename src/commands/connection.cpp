// Not built yet: every command of this group answers that it is not available.

#include "commands/connection.hpp"

namespace vorna::commands::connection {

runtime::Task<Result> connect(TaskCall call) { co_return failure(not_available_message(call.name)); }

runtime::Task<Result> disconnect(TaskCall call) { co_return failure(not_available_message(call.name)); }

runtime::Task<Result> get_status(TaskCall call) { co_return failure(not_available_message(call.name)); }

runtime::Task<Result> get_traffic_stats(TaskCall call) { co_return failure(not_available_message(call.name)); }

}  // namespace vorna::commands::connection
