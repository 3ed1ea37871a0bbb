#pragma once

#include <cstdint>

namespace vorna::model {

// Now, in whole seconds since the Unix epoch (the unit of every stored time).
std::uint64_t unix_seconds_now();

}  // namespace vorna::model
