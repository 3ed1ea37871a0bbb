#include "json/position.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vorna::json {

namespace {

// Sixteen bytes at a time, in the vector registers every x86-64 and ARM64 has: a message
// near the end of a large text counts every line before it.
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
  const std::string_view read = text.substr(0, std::min(consumed, text.size()));
  const std::size_t last = read.rfind('\n');
  const std::size_t line_start = last == std::string_view::npos ? 0 : last + 1;
  return " at line " + std::to_string(1 + count_line_feeds(read)) + " column " + std::to_string(consumed - line_start);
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
