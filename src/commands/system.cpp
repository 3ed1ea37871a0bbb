// Not built yet: every command of this group answers that it is not available.

#include "commands/system.hpp"

namespace vorna::commands::system_commands {

Result get_device_info(WindowCall call) { return failure(not_available_message(call.name)); }

Result is_admin(WindowCall call) { return failure(not_available_message(call.name)); }

Result open_url(WindowCall call) { return failure(not_available_message(call.name)); }

Result restart_as_admin(WindowCall call) { return failure(not_available_message(call.name)); }

}  // namespace vorna::commands::system_commands
