#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorna::json {

// Length of the well-formed UTF-8 sequence at the start of `bytes` (1 to 4), or 0 when the
// bytes there are not well-formed.
std::size_t utf8_sequence_length(std::string_view bytes);

// Length of the maximal subpart of an ill-formed sequence at the start of `bytes` (at least
// 1): the bytes that one U+FFFD replaces.
std::size_t utf8_maximal_subpart(std::string_view bytes);

// The code point of one well-formed sequence (as utf8_sequence_length measures it).
char32_t utf8_decode(std::string_view sequence);

bool is_valid_utf8(std::string_view bytes);

// Decodes lossily: each maximal subpart of an ill-formed sequence becomes one U+FFFD, as the
// Unicode standard and the WHATWG decoder do. Valid input comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of one code point (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t code_point);

// Appends `bytes` to `out` lossily, as to_valid_utf8 does.
void append_valid_utf8(std::string& out, std::string_view bytes);

// The longest start of `text` of at most `max_bytes` bytes that ends on a character boundary
// (for excerpts of outside text in messages and names). A stray byte counts as one character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}  // namespace vorna::json
