#include "proxy/text/trim.hpp"

#include <cstddef>

#include "json/utf8.hpp"

namespace vorna::proxy::text {
namespace {

// The code point of the well-formed sequence of `length` bytes at the start of `bytes`.
char32_t decode_sequence(std::string_view bytes, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
  switch (length) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  }
}

// Length of the white-space character at the start of `text`, or 0.
std::size_t leading_space_length(std::string_view text) {
  const std::size_t length = json::utf8_sequence_length(text);
  if (length == 0 || !is_unicode_white_space(decode_sequence(text, length))) return 0;
  return length;
}

// Length of the white-space character at the end of `text`, or 0.
std::size_t trailing_space_length(std::string_view text) {
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    const bool continuation = (static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80;
    if (continuation) continue;
    if (json::utf8_sequence_length(tail) != length) return 0;
    return is_unicode_white_space(decode_sequence(tail, length)) ? length : 0;
  }
  return 0;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (const std::size_t length = leading_space_length(text)) text.remove_prefix(length);
  while (const std::size_t length = trailing_space_length(text)) text.remove_suffix(length);
  return text;
}

}  // namespace vorna::proxy::text
