#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::json {

// The first syntax error of a text, in nlohmann's words, with what the readers need to reach
// it in reading order: a record error in the valid part before it still comes first.
struct SyntaxError {
  std::string message;     // without position
  std::string last_token;  // what the parser last read (readers of enumerations word it)
  std::size_t end = 0;     // the offset the position suffix is taken at
  // The valid part: the text up to `valid_end` holds every value, key and bracket read
  // before the error; `completion` closes what is open there, so that the part plus the
  // completion is a whole document (a dangling key gets a value).
  std::size_t valid_end = 0;
  std::string completion;
  // Where nlohmann places the end of the last value: past valid_end by the character it read
  // after a number when that character could go on one ("5-").
  std::size_t last_end = 0;
};

inline constexpr int max_text_depth = 128;

// Scans with nlohmann's SAX parser. Refuses a leading byte-order mark, a NUL byte (nlohmann
// would take it for the end of the input) and nesting deeper than max_text_depth. Nothing
// when the text is one well-formed value.
std::optional<SyntaxError> find_syntax_error(std::string_view text);

}  // namespace vorna::json
