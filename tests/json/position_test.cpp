// Positions in messages, counted against a byte-by-byte reading of the rule (lines count line feeds, columns count bytes after the
// last of them).

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "json/position.hpp"

namespace vorna::json {
namespace {

std::string expected_suffix(std::string_view text, std::size_t consumed) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (i < text.size() && text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;  // reading past the end counts as one byte more
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

TEST(Position, MatchesTheRule) {
  std::mt19937 random(29);
  // Texts dense and sparse in line feeds, long enough for the counting of whole blocks and
  // for its lanes to be summed more than once (255 blocks of 16 bytes); the first is all line
  // feeds, which a lane that overflowed would miscount.
  for (int round = 0; round < 60; ++round) {
    const std::size_t size = round == 0 ? 10'000 : random() % 10'000;
    const unsigned one_in = round == 0 ? 1 : 1 + random() % 40;
    std::string text(size, 'x');
    for (char& c : text) {
      const unsigned r = random();
      c = r % one_in == 0 ? '\n' : static_cast<char>(r >> 8);  // every byte value, \n included
    }
    for (int probe = 0; probe < 20; ++probe) {
      const std::size_t consumed = random() % (size + 2);
      const std::string expected = expected_suffix(text, consumed);
      ASSERT_EQ(position_suffix(text, consumed), expected) << "size " << size << " at " << consumed;
    }
  }
}

TEST(Position, EdgesOfLines) {
  struct Case {
    std::string text;
    std::size_t consumed;
  };
  const Case cases[] = {
      {"", 0}, {"", 1}, {"\n", 1}, {"\n", 2}, {"ab\ncd", 3}, {"ab\ncd", 5}, {"ab\ncd", 6},
      {std::string(16, '\n'), 16}, {std::string(8, 'a') + "\n" + std::string(7, 'b'), 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(position_suffix(c.text, c.consumed), expected_suffix(c.text, c.consumed)) << c.text;
  }
}

}  // namespace
}  // namespace vorna::json
