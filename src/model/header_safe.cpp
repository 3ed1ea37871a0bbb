#include "model/header_safe.hpp"

#include <cstddef>

#include "json/utf8.hpp"

namespace vorna::model {

std::string header_safe(std::string_view bytes) {
  std::string text = json::to_valid_utf8(bytes);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      out += ' ';
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += ' ';  // U+0080..U+009F; the second byte of a valid C2 sequence is at least 0x80
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace vorna::model
