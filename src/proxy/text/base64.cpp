#include "proxy/text/base64.hpp"

#include <array>
#include <cstdint>

#include "json/utf8.hpp"
#include "model/white_space.hpp"

namespace vorna::proxy::text {
namespace {

constexpr std::uint8_t not_in_alphabet = 0xFF;

using DecodeTable = std::array<std::uint8_t, 256>;

constexpr DecodeTable make_table(char c62, char c63) {
  DecodeTable table{};
  table.fill(not_in_alphabet);
  constexpr std::string_view first62 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t i = 0; i < first62.size(); ++i) table[static_cast<unsigned char>(first62[i])] = static_cast<std::uint8_t>(i);
  table[static_cast<unsigned char>(c62)] = 62;
  table[static_cast<unsigned char>(c63)] = 63;
  return table;
}

constexpr DecodeTable standard_table = make_table('+', '/');
constexpr DecodeTable url_safe_table = make_table('-', '_');

std::string symbol_text(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return std::string{'\'', c, '\''};
  constexpr std::string_view hex = "0123456789ABCDEF";
  return std::string{'0', 'x', hex[byte >> 4], hex[byte & 0x0F]};
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text, Base64Alphabet alphabet,
                                                      Base64Padding padding) {
  std::size_t pads = 0;
  while (pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
  const std::size_t data_length = text.size() - pads;

  // Symbols first: the first stray character (a line break, say) says most about bad input.
  const DecodeTable& table = alphabet == Base64Alphabet::standard ? standard_table : url_safe_table;
  for (std::size_t i = 0; i < data_length; ++i) {
    if (table[static_cast<unsigned char>(text[i])] == not_in_alphabet) {
      return std::unexpected("Invalid symbol " + symbol_text(text[i]) + ", offset " + std::to_string(i) + ".");
    }
  }
  const bool padded = padding == Base64Padding::required || (padding == Base64Padding::optional && pads > 0);
  if (!padded && pads > 0) return std::unexpected(std::string("Invalid padding"));
  if (padded && (text.size() % 4 != 0 || pads > 2 || (pads > 0 && data_length % 4 + pads != 4))) {
    return std::unexpected(std::string("Invalid padding"));
  }
  if (data_length % 4 == 1) return std::unexpected(std::string("Invalid input length"));

  std::string out;
  out.reserve(data_length / 4 * 3 + 2);
  std::uint32_t accumulator = 0;
  std::size_t held = 0;  // symbols in the accumulator
  for (std::size_t i = 0; i < data_length; ++i) {
    accumulator = accumulator << 6 | table[static_cast<unsigned char>(text[i])];
    if (++held == 4) {
      out.push_back(static_cast<char>(accumulator >> 16 & 0xFF));
      out.push_back(static_cast<char>(accumulator >> 8 & 0xFF));
      out.push_back(static_cast<char>(accumulator & 0xFF));
      accumulator = 0;
      held = 0;
    }
  }
  // A last group of 2 or 3 symbols carries 4 or 2 bits beyond its bytes; they must be zero,
  // or two different texts would decode to the same bytes.
  if (held == 2 || held == 3) {
    const unsigned spare_bits = held == 2 ? 4 : 2;
    if ((accumulator & ((1U << spare_bits) - 1)) != 0) {
      const std::size_t last = data_length - 1;
      return std::unexpected("Invalid last symbol " + symbol_text(text[last]) + ", offset " + std::to_string(last) + ".");
    }
    accumulator >>= spare_bits;
    if (held == 3) out.push_back(static_cast<char>(accumulator >> 8 & 0xFF));
    out.push_back(static_cast<char>(accumulator & 0xFF));
  }
  return out;
}

std::expected<std::string, std::string> decode_base64_standard(std::string_view text) {
  return decode_base64(text, Base64Alphabet::standard, Base64Padding::required);
}

std::expected<std::string, std::string> decode_base64_url_padded(std::string_view text) {
  return decode_base64(text, Base64Alphabet::url_safe, Base64Padding::required);
}

std::expected<std::string, std::string> decode_base64_url_unpadded(std::string_view text) {
  return decode_base64(text, Base64Alphabet::url_safe, Base64Padding::none);
}

std::expected<std::string, std::string> decode_base64_any(std::string_view text) {
  if (auto bytes = decode_base64_standard(text)) return bytes;
  if (auto bytes = decode_base64_url_padded(text)) return bytes;
  return decode_base64_url_unpadded(text);
}

std::expected<std::string, std::string> decode_base64_lenient(std::string_view text) {
  auto bytes = decode_base64_any(model::trim_white_space(text));
  if (!bytes) return bytes;
  if (!json::is_valid_utf8(*bytes)) return std::unexpected(std::string("Decoded base64 is not valid UTF-8"));
  return bytes;
}

}  // namespace vorna::proxy::text
