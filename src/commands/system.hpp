#pragma once

// The system commands, run on the window thread: device information, the administrator
// check, opening a URL and the elevated restart.

#include "commands/table.hpp"

namespace vorna::commands::system_commands {

Result get_device_info(WindowCall call);
Result is_admin(WindowCall call);
Result open_url(WindowCall call);
Result restart_as_admin(WindowCall call);

}  // namespace vorna::commands::system_commands
