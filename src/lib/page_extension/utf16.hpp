#pragma once

// UTF-8 to UTF-16: the script engine keeps a text with characters beyond Latin-1 as UTF-16,
// and makes a string of UTF-16 code units with a plain copy, where its own UTF-8 decoder is
// several times slower than parsing the JSON it holds.

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorna::shell {

// Writes the UTF-16 code units of `text` to `out`, which has room for text.size() units
// (never more are needed), and returns their number; nothing when the text is not well-formed
// UTF-8 (a stray or missing continuation byte, an overlong form, a surrogate, a code point
// beyond U+10FFFF).
std::optional<std::size_t> utf8_to_utf16(std::string_view text, char16_t* out);

}  // namespace vorna::shell
