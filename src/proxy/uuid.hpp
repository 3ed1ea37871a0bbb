#pragma once

#include <string>

namespace vorna::proxy {

// A random version-4 UUID from the operating system's random source, as 36-character
// lower-case hyphenated text. Safe from any thread. Throws std::system_error only when the
// random source itself fails.
std::string new_uuid_v4();

}  // namespace vorna::proxy
