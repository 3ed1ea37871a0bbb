#include "json/position.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vorna::json {

namespace {

// Eight bytes at a time: a state file's text is counted through once as it is released.
std::size_t count_line_feeds(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101'0101'0101'0101;
  constexpr std::uint64_t low7 = 0x7F7F'7F7F'7F7F'7F7F;
  constexpr std::uint64_t even_lanes = 0x00FF'00FF'00FF'00FF;
  std::size_t count = 0;
  std::size_t i = 0;
  while (i + 8 <= text.size()) {
    // Per byte lane, how many line feeds it saw; at most 255 words before the lanes are summed.
    std::uint64_t lanes = 0;
    for (int words = 0; words < 255 && i + 8 <= text.size(); ++words, i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      const std::uint64_t x = word ^ (ones * '\n');               // a line feed becomes a zero byte
      const std::uint64_t zero = ~(((x & low7) + low7) | x | low7);  // its top bit set, exactly
      lanes += zero >> 7;
    }
    const std::uint64_t pairs = (lanes & even_lanes) + ((lanes >> 8) & even_lanes);
    count += static_cast<std::size_t>((pairs * 0x0001'0001'0001'0001) >> 48);
  }
  for (; i < text.size(); ++i) count += text[i] == '\n' ? 1 : 0;
  return count;
}

}  // namespace

std::string position_suffix(std::string_view text, std::size_t consumed) {
  return position_suffix(text, consumed, CountedPrefix{});
}

void CountedPrefix::extend(std::string_view text, std::size_t to) {
  to = std::min(to, text.size());
  if (to <= size) return;
  const std::string_view part = text.substr(size, to - size);
  line_feeds += count_line_feeds(part);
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
