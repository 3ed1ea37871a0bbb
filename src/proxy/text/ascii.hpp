#pragma once

#include <string_view>

namespace vorna::proxy::text {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether `candidate` equals `lower` (already in lower case) when ASCII letters are compared
// without regard to case, as header names and charset labels are.
constexpr bool equals_ascii_lower(std::string_view candidate, std::string_view lower) {
  if (candidate.size() != lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (ascii_lower(candidate[i]) != lower[i]) return false;
  }
  return true;
}

// Whether two texts are equal when ASCII letters are compared without regard to case.
constexpr bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace vorna::proxy::text
