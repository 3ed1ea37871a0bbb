// Not built yet: every command of this group answers that it is not available.

#include "commands/settings.hpp"

namespace vorna::commands::settings {

runtime::Task<Result> get_settings(TaskCall call) { co_return failure(not_available_message(call.name)); }

runtime::Task<Result> save_settings(TaskCall call) { co_return failure(not_available_message(call.name)); }

runtime::Task<Result> get_routing_rules(TaskCall call) { co_return failure(not_available_message(call.name)); }

runtime::Task<Result> save_routing_rules(TaskCall call) { co_return failure(not_available_message(call.name)); }

runtime::Task<Result> set_core_type(TaskCall call) { co_return failure(not_available_message(call.name)); }

}  // namespace vorna::commands::settings
