#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace vorna::model {

// The one reader of unsigned decimal numbers in outside text (links, packings): an optional leading "+", then one or
// more ASCII digits, value at most `max`. Nothing else is accepted: no blanks, no "-", no
// units. Messages: "cannot parse integer from empty string", "invalid digit found in
// string", "number too large to fit in target type".
std::expected<std::uint64_t, std::string> parse_unsigned_decimal(std::string_view text, std::uint64_t max);

template <std::unsigned_integral T>
std::expected<T, std::string> parse_unsigned(std::string_view text) {
  auto value = parse_unsigned_decimal(text, std::numeric_limits<T>::max());
  if (!value) return std::unexpected(std::move(value.error()));
  return static_cast<T>(*value);
}

}  // namespace vorna::model
