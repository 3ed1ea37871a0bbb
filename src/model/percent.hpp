#pragma once

#include <string>
#include <string_view>

namespace vorna::model {

// The value of one hexadecimal digit (either case), or -1.
int hex_value(char c);

// Every "%" followed by two hexadecimal digits (either case) becomes the byte they give; any
// other "%" stays, and "+" stays "+". Raw bytes out.
std::string percent_decode_bytes(std::string_view text);

// percent_decode_bytes, then read as UTF-8 with every maximal invalid subpart replaced by one
// U+FFFD. Never fails.
std::string percent_decode_string(std::string_view text);

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as "%" and two
// upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);

}  // namespace vorna::model
