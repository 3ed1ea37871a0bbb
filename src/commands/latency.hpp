#pragma once

// The latency tests.

#include "commands/table.hpp"

namespace vorna::commands::latency {

runtime::Task<Result> ping_server(TaskCall call);
runtime::Task<Result> ping_all_servers(TaskCall call);
runtime::Task<Result> auto_select_server(TaskCall call);

}  // namespace vorna::commands::latency
