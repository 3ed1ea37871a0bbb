#include "model/integer.hpp"

namespace vorna::model {

std::expected<std::uint64_t, std::string> parse_unsigned_decimal(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::unexpected(std::string("invalid digit found in string"));
  std::uint64_t value = 0;
  bool too_large = false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) too_large = true;  // keep scanning: a bad digit wins
    else value = value * 10 + digit;
  }
  if (too_large) return std::unexpected(std::string("number too large to fit in target type"));
  return value;
}

}  // namespace vorna::model
