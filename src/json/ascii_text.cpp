#include "json/ascii_text.hpp"

#include <cstdint>
#include <cstring>

#include "json/utf8.hpp"

namespace vorna::json {
namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
constexpr char hex_digits[] = "0123456789abcdef";
constexpr std::size_t escape_bytes = 6;  // \uxxxx

// The ASCII bytes at the start of `text`: whole words at once while they last.
std::size_t ascii_run(std::string_view text) {
  std::size_t i = 0;
  std::uint64_t word = 0;
  while (i + sizeof word <= text.size() && (std::memcpy(&word, text.data() + i, sizeof word), (word & high_bits) == 0))
    i += sizeof word;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

char* write_unit(char* out, std::uint32_t unit) {
  out[0] = '\\';
  out[1] = 'u';
  for (int k = 0; k < 4; ++k) out[2 + k] = hex_digits[(unit >> (12 - 4 * k)) & 0xF];
  return out + escape_bytes;
}

}  // namespace

std::size_t write_ascii_json(std::string_view& text, char* out, std::size_t room) {
  char* at = out;
  char* const end = out + room;
  while (!text.empty()) {
    // Looked for only as far as the room goes, so that a long text is scanned once however
    // small the buffer it goes through.
    const std::size_t ascii = ascii_run(text.substr(0, static_cast<std::size_t>(end - at)));
    std::memcpy(at, text.data(), ascii);
    at += ascii;
    text.remove_prefix(ascii);
    // Past here the text goes on with a byte beyond ASCII, unless the room ran out.
    if (text.empty() || static_cast<std::size_t>(end - at) < ascii_character_room) break;
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0) {
      at = write_unit(at, 0xFFFD);
      text.remove_prefix(utf8_maximal_subpart(text));
      continue;
    }
    const std::uint32_t point = utf8_decode(text.substr(0, length));
    if (point >= 0x10000) {
      at = write_unit(at, 0xD800 + ((point - 0x10000) >> 10));
      at = write_unit(at, 0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      at = write_unit(at, point);
    }
    text.remove_prefix(length);
  }
  return static_cast<std::size_t>(at - out);
}

}  // namespace vorna::json
