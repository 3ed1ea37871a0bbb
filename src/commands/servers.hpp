#pragma once

// The server list commands.

#include "commands/table.hpp"

namespace vorna::commands::servers {

runtime::Task<Result> get_servers(TaskCall call);
runtime::Task<Result> add_links(TaskCall call);
runtime::Task<Result> remove_server(TaskCall call);

}  // namespace vorna::commands::servers
