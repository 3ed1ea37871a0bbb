// The text helpers every reader of links and subscription bodies shares.
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "model/percent.hpp"
#include "proxy/text/base64.hpp"
#include "model/integer.hpp"
#include "proxy/uuid.hpp"

namespace {

using namespace vorna::proxy::text;
namespace model = vorna::model;
using std::nullopt;

std::optional<std::string> ok_or_none(const std::expected<std::string, std::string>& result) {
  if (result) return *result;
  EXPECT_FALSE(result.error().empty());
  return nullopt;
}

struct Base64Row {
  std::string text;
  std::optional<std::string> standard, url_padded, url_unpadded;
};

// What each of the three decoders makes of a text (nullopt: refused).
const std::vector<Base64Row> base64_rows = {
    {"", "", "", ""},
    {"Zm9v", "foo", "foo", "foo"},
    {"Zm9vYg==", "foob", "foob", nullopt},
    {"Zm9vYg", nullopt, nullopt, "foob"},
    {"Zm9vYmE=", "fooba", "fooba", nullopt},
    {"Zm9vYmE", nullopt, nullopt, "fooba"},
    {"+/8=", "\xfb\xff", nullopt, nullopt},
    {"-_8=", nullopt, "\xfb\xff", nullopt},
    {"-_8", nullopt, nullopt, "\xfb\xff"},
    {"+/8", nullopt, nullopt, nullopt},      // standard alphabet without its padding
    {"Zh==", nullopt, nullopt, nullopt},     // non-zero trailing bits after one byte
    {"Zm9=", nullopt, nullopt, nullopt},     // ... after two bytes
    {"Zh", nullopt, nullopt, nullopt},
    {"Zm9v\n", nullopt, nullopt, nullopt},   // white space is no symbol
    {" Zm9v", nullopt, nullopt, nullopt},
    {"Zm 9v", nullopt, nullopt, nullopt},
    {"Zg=", nullopt, nullopt, nullopt},      // padding that does not fill the group
    {"Zg===", nullopt, nullopt, nullopt},
    {"Z===", nullopt, nullopt, nullopt},
    {"====", nullopt, nullopt, nullopt},
    {"Z", nullopt, nullopt, nullopt},        // one symbol carries no whole byte
    {"Zm9vY", nullopt, nullopt, nullopt},
    {"Zg==Zg==", nullopt, nullopt, nullopt}, // padding inside
    {"Zm9v*", nullopt, nullopt, nullopt},
};

TEST(Base64, EachDecoderAcceptsExactlyItsOwnForm) {
  for (const auto& row : base64_rows) {
    SCOPED_TRACE("text: \"" + row.text + "\"");
    EXPECT_EQ(ok_or_none(decode_base64_standard(row.text)), row.standard);
    EXPECT_EQ(ok_or_none(decode_base64_url_padded(row.text)), row.url_padded);
    EXPECT_EQ(ok_or_none(decode_base64_url_unpadded(row.text)), row.url_unpadded);
    const auto first = row.standard ? row.standard : row.url_padded ? row.url_padded : row.url_unpadded;
    EXPECT_EQ(ok_or_none(decode_base64_any(row.text)), first);
  }
}

TEST(Base64, MessagesNameTheProblem) {
  EXPECT_EQ(decode_base64_url_unpadded("ab\ncd").error(), "Invalid symbol 0x0A, offset 2.");
  EXPECT_EQ(decode_base64_standard("ab-c").error(), "Invalid symbol '-', offset 2.");
  EXPECT_EQ(decode_base64_standard("Zh==").error(), "Invalid last symbol 'h', offset 1.");
  EXPECT_EQ(decode_base64_url_unpadded("Zg==").error(), "Invalid padding");
  EXPECT_EQ(decode_base64_standard("Zg").error(), "Invalid padding");
  EXPECT_EQ(decode_base64_url_unpadded("Zm9vY").error(), "Invalid input length");
  // When all three refuse, the third one's message is the answer.
  EXPECT_EQ(decode_base64_any("+/8").error(), "Invalid symbol '+', offset 0.");
}

TEST(Base64, OptionalPaddingTakesBothForms) {
  const auto decode = [](std::string_view text, Base64Alphabet alphabet) {
    return ok_or_none(decode_base64(text, alphabet, Base64Padding::optional));
  };
  EXPECT_EQ(decode("+/8", Base64Alphabet::standard), "\xfb\xff");
  EXPECT_EQ(decode("+/8=", Base64Alphabet::standard), "\xfb\xff");
  EXPECT_EQ(decode("-_8", Base64Alphabet::url_safe), "\xfb\xff");
  EXPECT_EQ(decode("Zg=", Base64Alphabet::url_safe), nullopt);  // padding, if any, must be whole
}

TEST(Base64, LenientTrimsTheEndsAndWantsUtf8) {
  EXPECT_EQ(decode_base64_lenient(" \u00a0Zm9v\r\n").value(), "foo");
  EXPECT_EQ(decode_base64_lenient("0J/RgNC40LLQtdGC").value(), "Привет");
  EXPECT_FALSE(decode_base64_lenient("Zm9v\nYmFy").has_value());  // a line break inside stays
  EXPECT_FALSE(decode_base64_lenient("/w==").has_value());        // 0xFF is no UTF-8
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // Reference encoding, standard alphabet, padded.
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t length = 0; length <= bytes.size(); length += 37) {
    const std::string_view part = std::string_view(bytes).substr(0, length);
    std::string encoded;
    for (std::size_t i = 0; i < part.size(); i += 3) {
      const std::size_t n = std::min<std::size_t>(3, part.size() - i);
      std::uint32_t group = 0;
      for (std::size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<unsigned char>(part[i + k]) : 0);
      for (std::size_t k = 0; k < 4; ++k) encoded.push_back(k <= n ? alphabet[group >> (18 - 6 * k) & 0x3F] : '=');
    }
    EXPECT_EQ(decode_base64_standard(encoded).value(), part) << encoded;
  }
}

TEST(PercentDecode, DecodesEscapesAndRepairsUtf8) {
  EXPECT_EQ(model::percent_decode_string("My%20Server"), "My Server");
  EXPECT_EQ(model::percent_decode_string("a+b"), "a+b");
  EXPECT_EQ(model::percent_decode_string("100%"), "100%");
  EXPECT_EQ(model::percent_decode_string("%zz%4"), "%zz%4");
  EXPECT_EQ(model::percent_decode_string("%e2%82%ac%E2%82%AC"), "€€");
  EXPECT_EQ(model::percent_decode_string("%E2%82"), "\uFFFD");            // one U+FFFD for the truncated sequence
  EXPECT_EQ(model::percent_decode_string("%FF%E2%82x"), "\uFFFD\uFFFDx");  // one per maximal subpart
  EXPECT_EQ(model::percent_decode_bytes("%FF%00"), std::string("\xff\0", 2));
}

TEST(Integer, OneReaderForEveryNumber) {
  EXPECT_EQ(model::parse_unsigned<std::uint16_t>("443").value(), 443);
  EXPECT_EQ(model::parse_unsigned<std::uint16_t>("+443").value(), 443);
  EXPECT_EQ(model::parse_unsigned<std::uint16_t>("0065535").value(), 65535);
  EXPECT_EQ(model::parse_unsigned<std::uint32_t>("4294967295").value(), 4294967295U);
  EXPECT_EQ(model::parse_unsigned<std::uint8_t>("255").value(), 255);
  EXPECT_EQ(model::parse_unsigned<std::uint16_t>("65536").error(), "number too large to fit in target type");
  EXPECT_EQ(model::parse_unsigned<std::uint8_t>("300").error(), "number too large to fit in target type");
  EXPECT_EQ(model::parse_unsigned<std::uint64_t>("18446744073709551616").error(), "number too large to fit in target type");
  EXPECT_EQ(model::parse_unsigned<std::uint64_t>("18446744073709551615").value(), 18446744073709551615ULL);
  EXPECT_EQ(model::parse_unsigned<std::uint16_t>("").error(), "cannot parse integer from empty string");
  for (const char* bad : {"+", "-1", " 1", "1 ", "1a", "++1", "0x10", "1.0", "443/"}) {
    EXPECT_EQ(model::parse_unsigned<std::uint16_t>(bad).error(), "invalid digit found in string") << bad;
  }
  // A bad character counts for more than the size.
  EXPECT_EQ(model::parse_unsigned<std::uint16_t>("99999x").error(), "invalid digit found in string");
}

TEST(Uuid, RandomVersion4TextsThatDoNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::string id = vorna::proxy::new_uuid_v4();
    ASSERT_TRUE(vorna::proxy::testing::is_uuid_v4(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 2000U);
}

}  // namespace
