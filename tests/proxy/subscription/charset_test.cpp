// The body decoder against a WHATWG Encoding Standard implementation (fixture written by
// tools/whatwg-encoding-fixture.mjs).
#include "proxy/subscription/charset.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vorna::proxy::subscription {
namespace {

nlohmann::json load_fixture() {
  std::ifstream in(VORNA_FIXTURES_DIR "/proxy/subscription/whatwg_encoding.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// The UTF-8 form of code points, by way of JSON escapes that nlohmann's parser decodes: an
// encoder of its own, so that a fault shared with the decoder under test cannot hide.
std::string utf8_of(const std::vector<std::uint32_t>& code_points) {
  std::string quoted = "\"";
  auto escape = [&](std::uint32_t unit) {
    char text[16];
    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(unit));
    quoted += text;
  };
  for (auto cp : code_points) {
    if (cp < 0x10000) {
      escape(cp);
    } else {
      escape(0xD800 + ((cp - 0x10000) >> 10));
      escape(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return nlohmann::json::parse(quoted + "\"").get<std::string>();
}

TEST(Charset, EveryLabelFindsTheStandardsEncoding) {
  auto fixture = load_fixture();
  for (const auto& row : fixture["labels"]) {
    std::string label = row[0];
    const TextEncoding* found = encoding_for_label(label);
    if (row[1].is_null()) {
      EXPECT_EQ(found, nullptr) << "label '" << label << "'";
    } else {
      ASSERT_NE(found, nullptr) << "label '" << label << "'";
      EXPECT_EQ(found->name, row[1].get<std::string>()) << "label '" << label << "'";
    }
  }
}

TEST(Charset, SingleByteUpperHalvesMatchTheStandard) {
  auto fixture = load_fixture();
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  for (const auto& [name, code_points] : fixture["single_byte"].items()) {
    const TextEncoding* encoding = encoding_for_label(name);
    ASSERT_NE(encoding, nullptr) << name;
    auto expected = code_points.get<std::vector<std::uint32_t>>();
    std::string decoded = decode_text(high, *encoding);
    // Compare byte by byte so a mismatch names the byte.
    for (int b = 0x80; b <= 0xFF; ++b) {
      std::string one(1, static_cast<char>(b));
      EXPECT_EQ(decode_text(one, *encoding), utf8_of({expected[b - 0x80]}))
          << name << " byte 0x" << std::hex << b;
    }
    EXPECT_EQ(decoded, utf8_of(expected)) << name;
  }
}

TEST(Charset, WholeBodiesDecodeAsTheStandardDoes) {
  auto fixture = load_fixture();
  for (const auto& body : fixture["bodies"]) {
    std::string bytes = from_hex(body["hex"].get<std::string>());
    std::optional<std::string> content_type;
    if (!body["label"].is_null()) content_type = "text/plain; charset=" + body["label"].get<std::string>();
    std::optional<std::string_view> header;
    if (content_type) header = *content_type;
    EXPECT_EQ(decode_body(bytes, header), body["text"].get<std::string>())
        << "label " << body["label"] << " bytes " << body["hex"];
  }
}

TEST(Charset, CharsetParameterOfContentType) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"text/plain; charset=windows-1251", "windows-1251"},
      {"text/plain;charset=UTF-8", "UTF-8"},
      {"text/plain; CHARSET=koi8-r ; format=flowed", "koi8-r"},
      {"text/plain; format=flowed; charset=\"shift_jis\"", "shift_jis"},
      {"text/plain; charset=\"a\\\"b\"", "a\"b"},
      {"text/plain; name=\"x;charset=big5\"; charset=gbk", "gbk"},
      {"text/plain; charset=gbk; charset=big5", "gbk"},
      {"text/plain; charset", std::nullopt},
      {"text/plain; xcharset=big5", std::nullopt},
      {"text/plain", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [header, expected] : cases) EXPECT_EQ(charset_parameter(header), expected) << header;
}

TEST(Charset, UnknownOrMissingLabelsFallBackToUtf8) {
  std::string text = "\xD0\x9F\xFF";  // "П" and a stray byte
  for (std::optional<std::string_view> header :
       {std::optional<std::string_view>(), std::optional<std::string_view>("text/plain"),
        std::optional<std::string_view>("text/plain; charset=klingon"),
        std::optional<std::string_view>("text/plain; charset=replacement")}) {
    EXPECT_EQ(decode_body(text, header), "\xD0\x9F\xEF\xBF\xBD") << header.value_or("(none)");
  }
}

}  // namespace
}  // namespace vorna::proxy::subscription
