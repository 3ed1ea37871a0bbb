#pragma once

// The subscription commands: list, add (a download), update (a new download), delete.

#include "commands/table.hpp"

namespace vorna::commands::subscriptions {

runtime::Task<Result> get_subscriptions(TaskCall call);
runtime::Task<Result> add_subscription(TaskCall call);
runtime::Task<Result> update_subscription(TaskCall call);
runtime::Task<Result> delete_subscription(TaskCall call);

}  // namespace vorna::commands::subscriptions
