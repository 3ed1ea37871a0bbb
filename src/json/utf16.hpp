#pragma once

#include <string>
#include <string_view>

namespace vorna::json {

// UTF-16 bytes, little- or big-endian, as UTF-8: each unpaired surrogate and an odd byte at
// the end become U+FFFD, as the WHATWG decoder does.
std::string decode_utf16(std::string_view bytes, bool little_endian);

}  // namespace vorna::json
