#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorna::proxy::subscription {

// One "name=value" parameter of a header value such as Content-Type or Content-Disposition.
struct HeaderParameter {
  std::string_view name;  // as sent, blanks before it skipped
  std::string value;      // a quoted string unquoted (backslash escapes removed), else trimmed at its end
  bool operator==(const HeaderParameter&) const = default;
};

// The parameters after the first ";" of a header value, in order, read as the WHATWG MIME
// type parser reads them: a ";" inside a quoted string does not end the parameter, an
// unterminated quoted string runs to the end, and a segment without "=" is skipped.
std::vector<HeaderParameter> header_parameters(std::string_view value);

}  // namespace vorna::proxy::subscription
