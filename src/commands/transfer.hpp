#pragma once

// Export of the whole state as text, and import of another state's servers and subscriptions.

#include "commands/table.hpp"

namespace vorna::commands::transfer {

runtime::Task<Result> export_config(TaskCall call);
runtime::Task<Result> import_config(TaskCall call);

}  // namespace vorna::commands::transfer
