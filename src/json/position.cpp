#include "json/position.hpp"

#include <algorithm>

namespace vorna::json {

std::string position_suffix(std::string_view text, std::size_t consumed) {
  return position_suffix(text, consumed, CountedPrefix{});
}

void CountedPrefix::extend(std::string_view text, std::size_t to) {
  to = std::min(to, text.size());
  if (to <= size) return;
  const std::string_view part = text.substr(size, to - size);
  line_feeds += static_cast<std::size_t>(std::count(part.begin(), part.end(), '\n'));
  if (const auto last = part.rfind('\n'); last != std::string_view::npos) line_start = size + last + 1;
  size = to;
}

std::string position_suffix(std::string_view text, std::size_t consumed, const CountedPrefix& prefix) {
  CountedPrefix read = prefix;
  read.extend(text, consumed);
  // A position inside the part no longer kept is never asked for; should it be, the column
  // is counted from the start of the last line known, and nothing is read that is gone.
  const std::size_t column = consumed >= read.line_start ? consumed - read.line_start : 0;
  return " at line " + std::to_string(1 + read.line_feeds) + " column " + std::to_string(column);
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
