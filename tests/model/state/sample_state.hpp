#pragma once

#include <cstddef>

#include "model/app_state.hpp"

namespace vorna::model::testing {

// A state with `server_count` servers cycling through every protocol, transport block and
// optional block, with non-ASCII names and texts that need escaping, plus subscriptions,
// history and rules in proportion. The same count always gives the same state.
AppState sample_state(std::size_t server_count);

}  // namespace vorna::model::testing
