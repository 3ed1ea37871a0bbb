#pragma once

#include <string_view>

namespace vorna::proxy::text {

// Characters with the Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_white_space(char32_t c);

// `text` without its leading and trailing White_Space characters (UTF-8; bytes that do not
// form a well-formed sequence are never white space). A view into `text`.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace vorna::proxy::text
