#include "json/position.hpp"

#include <algorithm>

namespace vorna::json {

std::string position_suffix(std::string_view text, std::size_t consumed) {
  const std::string_view read = text.substr(0, std::min(consumed, text.size()));
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
  const auto last_line_feed = read.rfind('\n');
  const std::size_t column = last_line_feed == std::string_view::npos ? consumed : consumed - last_line_feed - 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string explanation_of_parse_error(int id, std::string_view what) {
  if (id == 406) return "number out of range";
  std::string_view explanation = what;
  if (auto column = what.find("column "); column != std::string_view::npos) {
    if (auto colon = what.find(": ", column); colon != std::string_view::npos) explanation = what.substr(colon + 2);
  } else if (auto colon = what.find(": "); colon != std::string_view::npos) {
    explanation = what.substr(colon + 2);
  }
  constexpr std::string_view last_read = "; last read: '";
  constexpr std::string_view expected = "; expected ";
  const auto token = explanation.find(last_read);
  if (token == std::string_view::npos) return std::string(explanation);
  std::string text(explanation.substr(0, token));
  if (auto tail = explanation.rfind(expected); tail != std::string_view::npos && tail > token) {
    text += explanation.substr(tail);
  }
  return text;
}

}  // namespace vorna::json
