#pragma once

#include <string>
#include <string_view>

namespace vorna::model {

// The device information travels as HTTP header values: valid UTF-8 with every control
// character (C0, DEL, C1) replaced by a blank, so no value can end a header line or start
// another.
std::string header_safe(std::string_view bytes);

}  // namespace vorna::model
