// The ASCII form of JSON text against the characters' own UTF-16 units (the compiler's reading
// of the same text), at every offset of the eight-byte steps and through buffers of several
// sizes down to the least; ill-formed bytes against the lossy decoder; and whole documents from
// the writer, whose values must read the same.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/ascii_text.hpp"
#include "json/utf8.hpp"
#include "json/writer.hpp"

namespace vorna::json {
namespace {

// The ASCII form written piece by piece through a buffer of `room` bytes.
std::string ascii_form(std::string_view text, std::size_t room) {
  std::string out;
  std::vector<char> buffer(room);
  while (!text.empty()) {
    const std::size_t left = text.size();
    const std::size_t written = write_ascii_json(text, buffer.data(), buffer.size());
    if (text.size() == left) {
      ADD_FAILURE() << "nothing taken off the text with " << room << " bytes of room";
      break;
    }
    out.append(buffer.data(), written);
  }
  return out;
}

// The least room, a room that cuts between the bytes of every escape, and a buffer's worth.
constexpr std::size_t rooms[] = {ascii_character_room, ascii_character_room + 1, 17, 64 * 1024};

// Each UTF-16 unit from 0x80 up as \uxxxx, the rest as it is.
std::string escaped_units(std::u16string_view units) {
  std::string out;
  for (char16_t unit : units) {
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      out += escape;
    }
  }
  return out;
}

TEST(AsciiJson, CharactersBeyondAsciiBecomeEscapesOfTheirUtf16Units) {
  struct Case {
    std::string_view utf8;
    std::u16string_view utf16;
  };
  const std::vector<Case> cases{
      {"", u""},
      {"[{\"id\":\"a\",\"port\":443,\"n\":null}]", u"[{\"id\":\"a\",\"port\":443,\"n\":null}]"},
      {"\"\\u00e9 \\\" \\\\ \\n\"", u"\"\\u00e9 \\\" \\\\ \\n\""},  // escapes already there stay
      {"\x7F", u"\x7F"},
      {"\xC3\xA9", u"\u00e9"},
      {"\xE2\x9C\x93", u"\u2713"},
      {"\xEF\xBF\xBD", u"\ufffd"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", u"\U0001F1E9\U0001F1EA"},
      {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80", u"\u0080\u07ff\u0800\ud7ff\ue000"},
      {"{\"name\":\"Frankfurt 1 \xE2\x9C\x93 \xC3\x9Cn\xC3\xAF" "code\"}", u"{\"name\":\"Frankfurt 1 \u2713 \u00dcn\u00efcode\"}"},
  };
  const std::string run(20, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.utf8));
    const std::string expected = escaped_units(c.utf16);
    for (std::size_t room : rooms) {
      EXPECT_EQ(ascii_form(c.utf8, room), expected) << "room " << room;
      for (std::size_t at = 0; at <= 17; ++at) {
        const std::string text = run.substr(0, at) + std::string(c.utf8) + run.substr(at);
        EXPECT_EQ(ascii_form(text, room), run.substr(0, at) + expected + run.substr(at)) << "at " << at << ", room " << room;
      }
    }
  }
}

// What the lossy decoder makes of the bytes, in ASCII: every maximal subpart one \ufffd.
std::string reference(std::string_view bytes) {
  const std::string valid = to_valid_utf8(bytes);
  std::u16string units;
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t length = utf8_sequence_length(std::string_view(valid).substr(i));
    std::uint32_t point = static_cast<unsigned char>(valid[i]);
    if (length > 1) {
      point &= 0x7FU >> length;
      for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3FU);
    }
    if (point >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(point);
    }
    i += length;
  }
  return escaped_units(units);
}

TEST(AsciiJson, IllFormedBytesBecomeOneReplacementForEachMaximalSubpart) {
  const std::vector<std::string_view> cases{
      "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x80\x80\x80",
      "\xF0\x8F\xBF\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80", "\xFF",
      "\xC3", "\xE2\x9C", "\xF0\x9F\x98", "\xE2\x9C\x93\x80", "a\xC3(b", "\xF0\x9F\x98\x80\xF0\x9F",
  };
  const std::string run(20, 'x');
  for (std::string_view bytes : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(bytes)));
    EXPECT_NE(reference(bytes).find("\\ufffd"), std::string::npos) << "the case is no ill-formed text";
    for (std::size_t room : rooms) {
      for (std::size_t at = 0; at <= 9; ++at) {
        const std::string text = run.substr(0, at) + std::string(bytes) + run.substr(at);
        EXPECT_EQ(ascii_form(text, room), reference(text)) << "at " << at << ", room " << room;
      }
    }
  }
}

// Writer documents of random strings: the ASCII form holds ASCII alone and reads as the same
// value, keys in the same order.
TEST(AsciiJson, DocumentsReadAsTheSameValue) {
  std::mt19937 random(20261217);
  const std::vector<std::string> pieces{"a", "Z", " ", "\"", "\\", "\n", "\x01", "\x7F", "\xC3\xA9", "\xE2\x9C\x93",
                                        "\xF0\x9F\x87\xA9", "\xEF\xBF\xBD", "\xED\x9F\xBF", "\xE0\xA0\x80"};
  auto text = [&] {
    std::string out;
    const std::size_t count = random() % 40;
    for (std::size_t i = 0; i < count; ++i) out += pieces[random() % pieces.size()];
    return out;
  };
  for (int round = 0; round < 200; ++round) {
    Writer writer(round % 2 == 0 ? Layout::compact : Layout::pretty);
    writer.begin_array();
    const std::size_t records = random() % 20;
    for (std::size_t r = 0; r < records; ++r) {
      writer.begin_object();
      writer.key(text());
      writer.string(text());
      writer.plain_key("port");
      writer.unsigned_integer(random() % 65536);
      writer.plain_key("list");
      writer.begin_array();
      writer.string(text());
      writer.null();
      writer.end_array();
      writer.end_object();
    }
    writer.end_array();
    const std::string document = writer.take();
    const std::string ascii = ascii_form(document, rooms[round % std::size(rooms)]);
    for (char c : ascii) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << ascii;
    using Ordered = nlohmann::ordered_json;
    ASSERT_EQ(Ordered::parse(ascii), Ordered::parse(document)) << document;
  }
}

}  // namespace
}  // namespace vorna::json
