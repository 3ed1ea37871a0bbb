#pragma once

#include <optional>
#include <string>

#include "model/settings.hpp"

namespace vorna::model {

// Why a record cannot be saved as the user's settings, naming the field, or nothing when it
// can: each port 1-65535 and the two apart (both inbounds would share one port), and each
// text field one of the values the interface knows. The state file reader does not ask: a
// stored file keeps loading whatever it holds.
std::optional<std::string> settings_problem(const Settings& settings);

}  // namespace vorna::model
