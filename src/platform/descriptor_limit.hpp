#pragma once

// The process's limit on open descriptors (RLIMIT_NOFILE).

#include <cstddef>

namespace vorna::platform {

// Raises the soft limit to the hard limit, so that work fanning out over many sockets is
// bounded by the system rather than by the conservative default. Gives the soft limit now
// in force (unchanged when raising fails).
std::size_t raise_descriptor_limit();

// The soft limit now in force; RLIM_INFINITY and failures read as a large number.
std::size_t soft_descriptor_limit();

}  // namespace vorna::platform
