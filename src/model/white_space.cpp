#include "model/white_space.hpp"

#include <cstddef>

#include "json/utf8.hpp"

namespace vorna::model {
namespace {

// Length of the white-space character at the start of `text`, or 0.
std::size_t leading_white_space(std::string_view text) {
  std::size_t length = json::utf8_sequence_length(text);
  if (length == 0 || !is_white_space(json::utf8_decode(text.substr(0, length)))) return 0;
  return length;
}

// Length of the white-space character at the end of `text`, or 0. A White_Space character
// is at most three bytes long.
std::size_t trailing_white_space(std::string_view text) {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    std::string_view tail = text.substr(text.size() - length);
    if (json::utf8_sequence_length(tail) == length) return is_white_space(json::utf8_decode(tail)) ? length : 0;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = leading_white_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_white_space(text)) text.remove_suffix(n);
  return text;
}

}  // namespace vorna::model
