// The writer's strings against a plain byte-by-byte reading of the escaping rules, over every
// one- and two-byte text and over long mixed texts whose special bytes and multi-byte
// sequences fall on every offset of the writer's eight-byte steps and its 4096-byte pieces;
// and the writer's layouts with its room made in small steps.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/utf8.hpp"
#include "json/writer.hpp"

namespace vorna::json {
namespace {

// The rules, one byte at a time.
std::string reference_quoted(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      const char* shorts[] = {"\\b", "\\t", "\\n", nullptr, "\\f", "\\r"};
      if (c >= '\b' && c <= '\r' && shorts[c - '\b'] != nullptr) {
        out += shorts[c - '\b'];
      } else {
        constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
      }
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (std::size_t n = utf8_sequence_length(text.substr(i)); n != 0) {
      out += text.substr(i, n);
      i += n;
    } else {
      out += replacement_character;
      i += utf8_maximal_subpart(text.substr(i));
    }
  }
  return out + "\"";
}

std::string appended(std::string_view text) {
  std::string out = "prefix";
  append_string(out, text);
  return out.substr(6);
}

std::string written(std::string_view text) {
  Writer w(Layout::compact, 1);  // the smallest room: every string makes its own
  w.string(text);
  return w.take();
}

TEST(WriterStrings, EveryTextOfOneAndTwoBytes) {
  for (int a = 0; a < 256; ++a) {
    const std::string one(1, static_cast<char>(a));
    ASSERT_EQ(appended(one), reference_quoted(one)) << a;
    for (int b = 0; b < 256; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(appended(two), reference_quoted(two)) << a << " " << b;
    }
  }
}

TEST(WriterStrings, LongMixedTextsAtEveryOffset) {
  // Pieces chosen to land specials, sequences and broken sequences anywhere.
  const std::vector<std::string> pieces = {
      "a", "plain ascii text ", "\"", "\\", "\n", "\x01", "\x1f", "\x7f", "/", "é", "Ж", "東", "🇩🇪",
      "\xC3", "\xE2\x82", "\xED\xA0\x80", "\xF0\x9F\x98", "\xC0\xAF", "\xFF", "\x80", "\xF4\x90\x80\x80",
  };
  std::mt19937 random(29);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  for (std::size_t length : {7u, 8u, 9u, 63u, 4095u, 4096u, 4097u, 4099u, 8191u, 8192u, 8200u, 40000u}) {
    for (int round = 0; round < 8; ++round) {
      std::string text;
      while (text.size() < length) text += pieces[pick(random)];
      text.resize(length);  // may cut a sequence: the end is ill-formed then
      const std::string expected = reference_quoted(text);
      ASSERT_EQ(appended(text), expected) << "length " << length << " round " << round;
      ASSERT_EQ(written(text), expected) << "length " << length << " round " << round;
    }
  }
  // A sequence straddling each piece boundary, and runs of escapes that grow the text sixfold.
  for (std::size_t at = 4090; at <= 4100; ++at) {
    for (const std::string& tail : {std::string("🇩🇪"), std::string("\xE2\x82"), std::string(20, '\x01')}) {
      std::string text(at, 'x');
      text += tail;
      text += std::string(at, '\x02');
      ASSERT_EQ(appended(text), reference_quoted(text)) << at;
      ASSERT_EQ(written(text), reference_quoted(text)) << at;
    }
  }
}

TEST(WriterLayouts, NestedValuesInBothLayoutsWithRoomMadeInSmallSteps) {
  auto build = [](Layout layout) {
    Writer w(layout, 1);
    w.begin_object();
    w.plain_key("list");
    w.begin_array();
    w.unsigned_integer(18446744073709551615ULL);
    w.signed_integer(-9223372036854775807LL - 1);
    w.boolean(true);
    w.null();
    w.begin_array();
    w.end_array();
    w.begin_object();
    w.end_object();
    w.begin_object();
    w.key("we\"ird");
    w.string(std::string(300, '\n'));
    w.end_object();
    w.end_array();
    w.plain_key("deep");
    for (int i = 0; i < 40; ++i) w.begin_array();
    w.boolean(false);
    for (int i = 0; i < 40; ++i) w.end_array();
    w.end_object();
    return w.take();
  };
  std::string newlines;
  for (int i = 0; i < 300; ++i) newlines += "\\n";

  std::string compact = "{\"list\":[18446744073709551615,-9223372036854775808,true,null,[],{},{\"we\\\"ird\":\"" +
                        newlines + "\"}],\"deep\":" + std::string(40, '[') + "false" + std::string(40, ']') + "}";
  EXPECT_EQ(build(Layout::compact), compact);

  std::string pretty =
      "{\n  \"list\": [\n    18446744073709551615,\n    -9223372036854775808,\n    true,\n    null,\n    [],\n"
      "    {},\n    {\n      \"we\\\"ird\": \"" + newlines + "\"\n    }\n  ],\n  \"deep\": [";
  for (int i = 1; i < 40; ++i) pretty += "\n" + std::string(2 + 2 * static_cast<std::size_t>(i), ' ') + "[";
  pretty += "\n" + std::string(82, ' ') + "false";
  for (int i = 39; i >= 1; --i) pretty += "\n" + std::string(2 + 2 * static_cast<std::size_t>(i), ' ') + "]";
  pretty += "\n  ]\n}";
  EXPECT_EQ(build(Layout::pretty), pretty);
}

}  // namespace
}  // namespace vorna::json
