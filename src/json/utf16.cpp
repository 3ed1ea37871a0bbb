#include "json/utf16.hpp"

#include "json/utf8.hpp"

namespace vorna::json {

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit_at = [&](std::size_t i) -> char32_t {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    return little_endian ? (a | (b << 8)) : ((a << 8) | b);
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    char32_t unit = unit_at(i);
    i += 2;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        char32_t next = unit_at(i);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          i += 2;
          append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
          continue;
        }
      }
      out += replacement_character;  // the next unit is read again on its own
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += replacement_character;
    } else {
      append_utf8(out, unit);
    }
  }
  if (i < bytes.size()) out += replacement_character;  // an odd byte at the end
  return out;
}

}  // namespace vorna::json
