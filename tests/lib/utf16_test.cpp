#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lib/page_extension/utf16.hpp"

namespace vorna::shell {
namespace {

std::optional<std::u16string> convert(std::string_view text) {
  std::u16string out(text.size(), u'\0');
  const auto count = utf8_to_utf16(text, out.data());
  if (!count) return std::nullopt;
  out.resize(*count);
  return out;
}

// The compiler's own reading of the same characters is the expected text. Each sample also
// goes in at every offset of a long ASCII run, so that it meets the block-wise copy of ASCII
// at each position of a block.
TEST(Utf8ToUtf16, WellFormedTextComesOutAsTheSameCharacters) {
  struct Case {
    std::string_view utf8;
    std::u16string_view utf16;
  };
  const std::vector<Case> cases{
      {"", u""},
      {"[{\"id\":\"a\",\"port\":443}]", u"[{\"id\":\"a\",\"port\":443}]"},
      {"\xC3\xA9", u"\u00e9"},                   // two bytes
      {"\xE2\x9C\x93", u"\u2713"},               // three bytes
      {"\xEF\xBF\xBD", u"\ufffd"},               // the replacement character itself
      {"\xF0\x9F\x98\x80", u"\U0001F600"},       // four bytes: a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},       // the last code point
      {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80", u"\u0080\u07ff\u0800\ud7ff\ue000"},  // edges of each form
      {"Frankfurt 1 \xE2\x9C\x93 \xC3\x9Cn\xC3\xAF" "code", u"Frankfurt 1 \u2713 \u00dcn\u00efcode"},
  };
  const std::string run(40, 'x');
  const std::u16string run16(40, u'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.utf8));
    EXPECT_EQ(convert(c.utf8), std::u16string(c.utf16));
    for (std::size_t at = 0; at <= 33; ++at) {
      const std::string text = run.substr(0, at) + std::string(c.utf8) + run.substr(at);
      EXPECT_EQ(convert(text), run16.substr(0, at) + std::u16string(c.utf16) + run16.substr(at)) << "at " << at;
    }
  }
}

TEST(Utf8ToUtf16, IllFormedTextIsRefusedWhereverItStands) {
  const std::vector<std::string_view> cases{
      "\x80",              // a continuation byte alone
      "\xBF",
      "\xC0\x80",          // overlong forms
      "\xC1\xBF",
      "\xE0\x80\x80",
      "\xE0\x9F\xBF",
      "\xF0\x80\x80\x80",
      "\xF0\x8F\xBF\xBF",
      "\xED\xA0\x80",      // surrogates
      "\xED\xBF\xBF",
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xF5\x80\x80\x80",
      "\xFF",
      "\xE2\x9C",          // cut short
      "\xF0\x9F\x98",
      "\xC3",
      "\xE2\x41\x41",      // a continuation missing
      "\xC3\xC3\xA9",
  };
  const std::string run(40, 'x');
  for (const std::string_view bad : cases) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{15}, std::size_t{16}, std::size_t{40}}) {
      const std::string text = run.substr(0, at) + std::string(bad) + (at == 40 ? "" : run.substr(at));
      EXPECT_EQ(convert(text), std::nullopt) << ::testing::PrintToString(text);
    }
  }
}

}  // namespace
}  // namespace vorna::shell
