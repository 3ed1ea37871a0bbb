#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorna::json {

// " at line L column C" for the point after `consumed` bytes of `text` were read, as
// nlohmann's parser counts them: columns count bytes, and reading past the end (which the
// parser does when it meets the end of the input) counts as one byte more.
std::string position_suffix(std::string_view text, std::size_t consumed);

// nlohmann's explanation of a parse error without its "[json.exception...] parse error at
// line L, column C: " prefix and without the token it last read, which is outside text:
// possibly long, possibly not UTF-8. A number beyond double's range reads "number out of range".
std::string explanation_of_parse_error(int id, std::string_view what);

}  // namespace vorna::json
