#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorna::proxy::subscription {

// How a body in one encoding of the WHATWG Encoding Standard turns into UTF-8.
enum class DecoderKind {
  utf8,
  utf16le,
  utf16be,
  single_byte,     // one character per byte; glibc iconv supplies the upper half
  multi_byte,      // streamed through glibc iconv
  replacement,     // any non-empty body is one U+FFFD
  x_user_defined,  // bytes 0x80..0xFF become U+F780..U+F7FF
};

struct TextEncoding {
  std::string_view name;        // the Encoding Standard's name, lower case
  DecoderKind kind;
  std::string_view iconv_name;  // for the single- and multi-byte kinds
};

// The Encoding Standard's "get an encoding": ASCII white space at both ends is ignored and
// letters compare without regard to ASCII case. Unknown labels give nothing.
const TextEncoding* encoding_for_label(std::string_view label);

const TextEncoding& utf8_encoding();

// The value of the first "charset" parameter of a Content-Type header value (quotes and
// backslash escapes of a quoted value removed), or nothing.
std::optional<std::string> charset_parameter(std::string_view content_type);

// Decodes a whole body as the Encoding Standard's "decode" does: a UTF-8, UTF-16LE or UTF-16BE
// byte order mark overrides `encoding` and is dropped; malformed input becomes U+FFFD. Never
// fails; the result is valid UTF-8.
std::string decode_text(std::string_view bytes, const TextEncoding& encoding);

// The body decoding of a subscription reply: the encoding named by the charset parameter of
// `content_type`, UTF-8 when the header, the parameter or a known label is missing.
std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace vorna::proxy::subscription
