// Outside JSON text as a value tree: one value, no byte-order mark, no NUL, bounded depth.

#include <string>

#include <gtest/gtest.h>

#include "json/document.hpp"

namespace vorna::json {
namespace {

TEST(Document, RefusesWhatNlohmannWouldLetThrough) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"a":[1,{"b":null}],"a":2})", ""},
      {std::string("[1]\0[2]", 7), "unexpected NUL byte at line 1 column 4"},
      {std::string("[\"a\0b\"]", 7), "unexpected NUL byte at line 1 column 4"},
      {"\xEF\xBB\xBF[1]", "unexpected byte order mark at line 1 column 1"},
      {std::string(128, '[') + std::string(128, ']'), ""},
      {"[\n" + std::string(128, '[') + std::string(128, ']') + "]", "recursion limit exceeded at line 2 column 128"},
      {"[1] x", "syntax error while parsing value - invalid literal; expected end of input at line 1 column 5"},
  };
  for (const auto& c : cases) {
    auto document = parse_document(c.text);
    EXPECT_EQ(is_document(c.text), c.error.empty()) << c.text;
    if (c.error.empty()) {
      EXPECT_TRUE(document) << document.error();
    } else {
      ASSERT_FALSE(document) << c.text;
      EXPECT_EQ(document.error(), c.error);
    }
  }
  EXPECT_EQ(parse_document(R"({"a":1,"a":2})")->at("a"), 2);  // a repeated key keeps its last value
}

}  // namespace
}  // namespace vorna::json
