// Lossy UTF-8 decoding: one U+FFFD per maximal subpart of an ill-formed sequence, the
// practice the Unicode standard recommends and the WHATWG decoder follows.

#include <string>

#include <gtest/gtest.h>

#include "json/utf8.hpp"

namespace vorna::json {
namespace {

const std::string R = "\xEF\xBF\xBD";

TEST(LossyUtf8, MaximalSubparts) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"é Ж ✓ 🇩🇪", "é Ж ✓ 🇩🇪"},
      {"\x80", R},                                    // lone continuation byte
      {"\x80\x80", R + R},                            // each continuation byte on its own
      {"\xC2", R},                                    // truncated at the end
      {"\xC2" "A", R + "A"},                          // truncated before ASCII
      {"\xE2\x82" "A", R + "A"},                      // two bytes of a three-byte sequence: one U+FFFD
      {"\xF0\x9F\x98" "A", R + "A"},                  // three bytes of a four-byte sequence: one U+FFFD
      {"\xC0\x80", R + R},                            // C0 and C1 never start a sequence
      {"\xE0\x80\x80", R + R + R},                    // overlong three-byte form
      {"\xED\xA0\x80", R + R + R},                    // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},            // beyond U+10FFFF
      {"\xF5\x80", R + R},
      {"\xFF\xFE", R + R},
      {"a\xE2\x82\xAC" "b", "a€b"},
      // The Unicode standard's own example (Table 3-8).
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.input), c.expected);
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.input)));
  }
}

TEST(LossyUtf8, SequenceLengths) {
  EXPECT_EQ(utf8_sequence_length("A"), 1u);
  EXPECT_EQ(utf8_sequence_length("\xC3\xA9"), 2u);
  EXPECT_EQ(utf8_sequence_length("\xE2\x82\xAC"), 3u);
  EXPECT_EQ(utf8_sequence_length("\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(utf8_sequence_length("\xE2\x82"), 0u);
  EXPECT_EQ(utf8_maximal_subpart("\xE2\x82"), 2u);
  EXPECT_EQ(utf8_maximal_subpart("\xE2" "A"), 1u);
}

}  // namespace
}  // namespace vorna::json
