#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorna::proxy::text {

// Strict RFC 4648 decoders. Every one refuses any character outside its alphabet (white
// space included) and a last character whose leftover low bits are not zero. The empty text
// decodes to nothing. Results are raw bytes; error texts name the offending offset.
enum class Base64Alphabet { standard, url_safe };
enum class Base64Padding {
  required,  // length a multiple of 4, exactly the "=" characters the length needs
  none,      // no "=" at all
  optional,  // either of the two forms above
};
std::expected<std::string, std::string> decode_base64(std::string_view text, Base64Alphabet alphabet,
                                                      Base64Padding padding);

// The three decoders that links and subscription bodies try, in this order.
std::expected<std::string, std::string> decode_base64_standard(std::string_view text);    // "+/", padded
std::expected<std::string, std::string> decode_base64_url_padded(std::string_view text);  // "-_", padded
std::expected<std::string, std::string> decode_base64_url_unpadded(std::string_view text);  // "-_", no "="

// The first of the three decoders above that accepts `text` (unchanged, not trimmed); when
// none does, the third decoder's message. The bytes may be any bytes.
std::expected<std::string, std::string> decode_base64_any(std::string_view text);

// Trims Unicode white space at both ends, decodes with decode_base64_any and requires the
// bytes to be valid UTF-8.
std::expected<std::string, std::string> decode_base64_lenient(std::string_view text);

}  // namespace vorna::proxy::text
