#pragma once

// The system commands: device information and opening a URL on the window thread; the
// administrator check and the elevated restart as tasks, since both need the core lookup.

#include "commands/table.hpp"

namespace vorna::commands::system_commands {

Result get_device_info(WindowCall call);
runtime::Task<Result> is_admin(TaskCall call);
Result open_url(WindowCall call);
runtime::Task<Result> restart_as_admin(TaskCall call);

}  // namespace vorna::commands::system_commands
