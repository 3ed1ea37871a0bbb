// The two layouts and the string escaping of the writers.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "model/json_forms.hpp"
#include "model/results.hpp"
#include "model/routing.hpp"
#include "model/settings.hpp"
#include "model/subscription.hpp"

namespace vorna::model {
namespace {

std::string escaped(std::string_view text) {
  std::string out;
  json::append_string(out, text);
  return out;
}

TEST(StringEscaping, OnlyQuoteBackslashAndControlsAreEscaped) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {std::string("\b\t\n\f\r", 5), R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/ \x7f", "\"/ \x7f\""},                        // solidus and DEL stay
      {"Привет é 🇩🇪", "\"Привет é 🇩🇪\""},            // non-ASCII stays
      {"\x0b", R"("\u000b")"},                         // vertical tab has no short escape
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.input), c.expected) << c.input;
}

TEST(StringEscaping, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"a\xFF" "b", "\"a" + fffd + "b\""},
      {"\xC3", "\"" + fffd + "\""},                    // truncated two-byte sequence
      {"\xE2\x82", "\"" + fffd + "\""},                // one maximal subpart, one U+FFFD
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},  // surrogate: three subparts
      {"\xF0\x9F\x98", "\"" + fffd + "\""},
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},         // overlong
  };
  for (const auto& c : cases) {
    std::string out = escaped(c.input);
    EXPECT_EQ(out, c.expected);
    // Whatever the input, the output parses as JSON (so it is valid UTF-8).
    EXPECT_TRUE(nlohmann::json::accept(out)) << out;
  }
}

TEST(PrettyLayout, NestedObjectsListsAndEmptyLists) {
  Subscription sub{.id = "i", .name = "n", .url = "u", .servers = {}, .updated_at = std::nullopt};
  EXPECT_EQ(to_pretty_json(sub),
            "{\n"
            "  \"id\": \"i\",\n"
            "  \"name\": \"n\",\n"
            "  \"url\": \"u\",\n"
            "  \"servers\": [],\n"
            "  \"updated_at\": null\n"
            "}");
  sub.servers = {"a", "b"};
  sub.updated_at = 18446744073709551615ull;
  EXPECT_EQ(to_pretty_json(sub),
            "{\n"
            "  \"id\": \"i\",\n"
            "  \"name\": \"n\",\n"
            "  \"url\": \"u\",\n"
            "  \"servers\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"updated_at\": 18446744073709551615\n"
            "}");
  RoutingConfig config{.rules = {RoutingRule{.id = "1", .domain = "d", .action = RuleAction::block, .enabled = false}},
                       .default_route = ""};
  EXPECT_EQ(to_pretty_json(config),
            "{\n"
            "  \"rules\": [\n"
            "    {\n"
            "      \"id\": \"1\",\n"
            "      \"domain\": \"d\",\n"
            "      \"action\": \"block\",\n"
            "      \"enabled\": false\n"
            "    }\n"
            "  ],\n"
            "  \"default_route\": \"\"\n"
            "}");
}

TEST(CompactLayout, ResultRecordsCarryNoWhitespace) {
  EXPECT_EQ(to_compact_json(ConnectionStatus{.connected = true, .server_name = std::nullopt, .core_type = "SingBox",
                                             .socks_port = 10808, .http_port = 10809, .manual_proxy = std::nullopt}),
            R"({"connected":true,"server_name":null,"core_type":"SingBox","socks_port":10808,"http_port":10809,)"
            R"("connection_lost":false,"manual_proxy":null})");
  EXPECT_EQ(to_compact_json(std::vector<ServerSummary>{}), "[]");
  EXPECT_EQ(to_compact_json(std::vector<ServerSummary>{ServerSummary{.id = "i", .name = "a b", .address = "x", .port = 0,
                                                                     .protocol = "custom", .latency_ms = std::nullopt,
                                                                     .subscription_id = std::nullopt}}),
            R"([{"id":"i","name":"a b","address":"x","port":0,"protocol":"custom","latency_ms":null,"subscription_id":null}])");
  EXPECT_EQ(to_compact_json(TrafficStats{.upload = 1, .download = 2}), R"({"upload":1,"download":2})");
  EXPECT_EQ(to_compact_json(RoutingConfig{}), R"({"rules":[],"default_route":""})");
  EXPECT_EQ(to_compact_json(SubscriptionSummary{.id = "s", .name = "n", .url = "u", .server_count = 2, .updated_at = std::nullopt}),
            R"({"id":"s","name":"n","url":"u","server_count":2,"updated_at":null})");
}

TEST(Layouts, PrettyAndCompactCarryTheSameMembersInTheSameOrder) {
  Settings s = Settings::make_default();
  s.theme = "line\nbreak \"quoted\" é";
  auto pretty = nlohmann::ordered_json::parse(to_pretty_json(s));
  auto compact = nlohmann::ordered_json::parse(to_compact_json(s));
  EXPECT_EQ(pretty, compact);
  EXPECT_EQ(pretty.dump(), to_compact_json(s));
  EXPECT_NE(to_pretty_json(s).find(R"("theme": "line\nbreak \"quoted\" é")"), std::string::npos);
  EXPECT_NE(to_pretty_json(s).back(), '\n');
}

}  // namespace
}  // namespace vorna::model
