#pragma once

#include <string_view>

namespace vorna::model {

// The Unicode White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// `text` without leading and trailing White_Space; white space inside is kept. Bytes that
// are not well-formed UTF-8 count as text, never as white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace vorna::model
