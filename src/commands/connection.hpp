#pragma once

// The connection commands: connect, disconnect, status and traffic totals.

#include "commands/table.hpp"

namespace vorna::commands::connection {

runtime::Task<Result> connect(TaskCall call);
runtime::Task<Result> disconnect(TaskCall call);
runtime::Task<Result> get_status(TaskCall call);
runtime::Task<Result> get_traffic_stats(TaskCall call);

}  // namespace vorna::commands::connection
