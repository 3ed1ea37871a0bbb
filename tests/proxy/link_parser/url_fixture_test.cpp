// Our URL parser against what Node's WHATWG URL made of the same inputs
// (tests/fixtures/proxy/links/url_cases.json, written by tools/make_url_fixture.mjs).
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "proxy/text/url.hpp"

namespace {

using nlohmann::json;
using vorna::proxy::text::parse_query_pairs;
using vorna::proxy::text::parse_url;

json optional_text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

TEST(UrlFixture, EveryCaseMatchesNode) {
  const json fixture = vorna::proxy::testing::read_link_fixture("url_cases.json");
  ASSERT_GE(fixture.at("cases").size(), 100U);
  for (const json& expected : fixture.at("cases")) {
    const std::string input = expected.at("input");
    SCOPED_TRACE("input: " + input);
    const auto url = parse_url(input);
    if (!expected.at("ok").get<bool>()) {
      ASSERT_FALSE(url.has_value()) << "accepted, host " << optional_text(url->host);
      EXPECT_FALSE(url.error().empty());
      continue;
    }
    ASSERT_TRUE(url.has_value()) << url.error();
    EXPECT_EQ(url->scheme, expected.at("scheme").get<std::string>());
    EXPECT_EQ(url->username, expected.at("username").get<std::string>());
    EXPECT_EQ(url->password, expected.at("password").get<std::string>());
    EXPECT_EQ(optional_text(url->host), expected.at("host"));
    EXPECT_EQ(url->port ? json(*url->port) : json(nullptr), expected.at("port"));
    EXPECT_EQ(optional_text(url->query), expected.at("query"));
    EXPECT_EQ(optional_text(url->fragment), expected.at("fragment"));
    json pairs = json::array();
    for (const auto& [name, value] : parse_query_pairs(url->query.value_or(""))) pairs.push_back({name, value});
    EXPECT_EQ(pairs, expected.at("pairs"));
  }
}

TEST(UrlParser, RefusesSpecialSchemesItDoesNotImplement) {
  for (const char* input : {"http://example.com/", "HTTPS://example.com", "ws://h", "wss://h", "ftp://h", "file:///x"}) {
    EXPECT_FALSE(parse_url(input).has_value()) << input;
  }
}

TEST(UrlParser, TellsAnEmptyPasswordFromNone) {
  EXPECT_FALSE(parse_url("hy2://user@h")->has_password);
  EXPECT_TRUE(parse_url("hy2://user:@h")->has_password);
  EXPECT_TRUE(parse_url("hy2://user:pass@h")->has_password);
  EXPECT_FALSE(parse_url("hy2://h")->has_password);
}

}  // namespace
