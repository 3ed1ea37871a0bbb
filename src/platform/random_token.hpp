#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <system_error>

namespace vorna::platform {

// `bytes` bytes from the kernel's random source (getrandom, waiting for it to be seeded),
// written as 2 * `bytes` lower-case hexadecimal digits: a secret that fits any header or URL.
// The system's error when the source fails.
std::expected<std::string, std::error_code> random_hex_token(std::size_t bytes);

}  // namespace vorna::platform
