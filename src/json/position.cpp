#include "json/position.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vorna::json {

namespace {

// Sixteen bytes at a time, in the vector registers every x86-64 and ARM64 has: a state
// file's text is counted through once as it is released.
std::size_t count_line_feeds(std::string_view text) {
  constexpr std::size_t width = 16;
  typedef unsigned char Block __attribute__((vector_size(width)));
  constexpr Block line_feeds = {'\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n',
                                '\n', '\n', '\n', '\n', '\n', '\n', '\n', '\n'};
  std::size_t count = 0;
  std::size_t i = 0;
  while (i + width <= text.size()) {
    // Per byte lane, how many line feeds it saw (a match compares as all ones, that is -1); at
    // most 255 blocks before the lanes are summed.
    Block lanes{};
    for (int blocks = 0; blocks < 255 && i + width <= text.size(); ++blocks, i += width) {
      Block block;
      std::memcpy(&block, text.data() + i, sizeof block);
      lanes -= reinterpret_cast<Block>(block == line_feeds);
    }
    for (std::size_t lane = 0; lane < width; ++lane) count += lanes[lane];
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

void CountedPrefix::follow_with(const CountedPrefix& next) {
  line_feeds += next.line_feeds;
  if (next.line_start > size) line_start = next.line_start;
  size = next.size;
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
