#pragma once

// The settings, routing and core-type commands.

#include "commands/table.hpp"

namespace vorna::commands::settings {

runtime::Task<Result> get_settings(TaskCall call);
runtime::Task<Result> save_settings(TaskCall call);
runtime::Task<Result> get_routing_rules(TaskCall call);
runtime::Task<Result> save_routing_rules(TaskCall call);
runtime::Task<Result> set_core_type(TaskCall call);

}  // namespace vorna::commands::settings
