#pragma once

#include <cstdint>
#include <system_error>

#include "runtime/runtime.hpp"

namespace vorna::runtime {

// Opens a TCP connection to 127.0.0.1:port and closes it at once. No time limit of its own:
// on loopback the kernel accepts or refuses at once. Gives the connect error, or none.
Task<std::error_code> probe_loopback_port(std::uint16_t port);

}  // namespace vorna::runtime
