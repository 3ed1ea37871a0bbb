#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/custom_config.hpp"
#include "core/singbox_config.hpp"
#include "core/xray_config.hpp"
#include "sample_servers.hpp"

namespace vorna::core {
namespace {

using model::CoreType;
using nlohmann::json;

ConfigResult merge(std::optional<std::string> text, CoreType core, bool tun = false,
                   const std::string& default_route = "proxy") {
  const auto rules = samples::rules();
  return manager::merge_custom_config(text, core, 1080, 8118, tun, rules, default_route);
}

json merged(std::string text, CoreType core, bool tun = false, const std::string& default_route = "proxy") {
  auto result = merge(std::move(text), core, tun, default_route);
  EXPECT_TRUE(result.has_value()) << result.error();
  return result.value_or(json());
}

const json xray_inbounds = json::array({xray::socks_inbound(1080), xray::http_inbound(8118)});

TEST(CustomConfig, XrayDocuments) {
  struct Case {
    const char* name;
    std::string text;
    json expected;
  };
  const json dns = xray::dns_block();
  const Case cases[] = {
      {"dns added, inbounds replaced, nothing else added",
       R"({"inbounds":[{"port":1}],"outbounds":[{"protocol":"freedom"}]})",
       {{"inbounds", xray_inbounds}, {"outbounds", R"([{"protocol":"freedom"}])"_json}, {"dns", dns}}},
      {"dns kept", R"({"dns":{"servers":["8.8.8.8"]}})",
       {{"inbounds", xray_inbounds}, {"dns", R"({"servers":["8.8.8.8"]})"_json}}},
      {"dns kept even as null", R"({"dns":null,"routing":{"rules":[]}})",
       {{"inbounds", xray_inbounds}, {"dns", nullptr}, {"routing", R"({"rules":[]})"_json}}},
      {"empty object", "{}", {{"inbounds", xray_inbounds}, {"dns", dns}}},
  };
  for (const auto& c : cases) EXPECT_EQ(merged(c.text, CoreType::Xray), c.expected) << c.name;
  // Rules and the default route play no part for Xray-core.
  EXPECT_EQ(merged("{}", CoreType::Xray, false, "direct"), merged("{}", CoreType::Xray));
  EXPECT_EQ(xray::dns_block()["servers"][0], xray::dns_block(BuildOptions{})["servers"][0]);
}

TEST(CustomConfig, SingboxDocuments) {
  const auto rules = samples::rules();
  json doc = merged(R"({"outbounds":[{"type":"direct","tag":"direct"}],"log":{"level":"debug"},
                        "dns":{"servers":[]},"route":{"final":"x"},"inbounds":[{"type":"mixed"}]})",
                    CoreType::SingBox, false, "direct");
  const json expected = {
      {"outbounds", R"([{"type":"direct","tag":"direct"}])"_json},
      {"log", R"({"level":"debug"})"_json},
      {"dns", singbox::dns_block(false)},
      {"route", singbox::route_block(false, rules, "direct")},
      {"inbounds", json::array({singbox::socks_inbound(1080), singbox::http_inbound(8118)})},
  };
  EXPECT_EQ(doc, expected);
  EXPECT_EQ(doc["route"]["final"], "direct");
  // The route holds the user rules: the disabled one left out, a block rule as a reject.
  EXPECT_EQ(doc["route"]["rules"].size(), 2u + 3u);
  EXPECT_EQ(doc["route"]["rules"][4], R"({"action":"reject","domain_suffix":[" Tracker.Example "]})"_json);

  const std::string text = to_config_text(doc);
  std::vector<std::size_t> at;
  for (const char* key : {"\n  \"dns\"", "\n  \"inbounds\"", "\n  \"log\"", "\n  \"outbounds\"", "\n  \"route\""})
    at.push_back(text.find(key));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << text;
}

TEST(CustomConfig, SingboxTunMode) {
  json doc = merged(R"({"outbounds":[]})", CoreType::SingBox, true);
  ASSERT_EQ(doc["inbounds"].size(), 3u);
  EXPECT_EQ(doc["inbounds"][2], R"({"type":"tun","tag":"tun-in","address":["172.19.0.1/30","fdfe:dcba:9876::1/126"],
      "auto_route":true,"strict_route":false,"stack":"mixed","endpoint_independent_nat":true,
      "mtu":9000})"_json);
  EXPECT_EQ(doc["dns"], singbox::dns_block(true));
  EXPECT_EQ(doc["route"], singbox::route_block(true, samples::rules(), "proxy"));
  EXPECT_EQ(doc["route"]["default_domain_resolver"]["server"], "dns-direct");
}

TEST(CustomConfig, NonObjectDocumentsPassThrough) {
  for (const char* text : {"[1, 2]", "\"text\"", "42", "-7.5", "true", "null", " \n[ ] \t"}) {
    for (CoreType core : {CoreType::Xray, CoreType::SingBox})
      EXPECT_EQ(merged(text, core, core == CoreType::SingBox), json::parse(text)) << text;
  }
  EXPECT_EQ(to_config_text(merged("[1, 2]", CoreType::SingBox)), "[\n  1,\n  2\n]");
}

TEST(CustomConfig, NumbersKeepTheirForm) {
  json doc = merged(R"({"a":18446744073709551615,"b":-9223372036854775808,"c":1.5,"e":12345678901234567890123})",
                    CoreType::Xray);
  EXPECT_TRUE(doc["a"].is_number_unsigned());
  EXPECT_TRUE(doc["b"].is_number_integer());
  EXPECT_TRUE(doc["e"].is_number_float());
  const std::string text = to_config_text(doc);
  EXPECT_NE(text.find("\"a\": 18446744073709551615,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"b\": -9223372036854775808,"), std::string::npos) << text;
  EXPECT_NE(text.find("\"c\": 1.5,"), std::string::npos) << text;
}

TEST(CustomConfig, Errors) {
  struct Case {
    std::optional<std::string> text;
    std::string message;
  };
  const std::string deep_ok = std::string(128, '[') + std::string(128, ']');
  const std::string too_deep = "{\"a\":\n  " + std::string(127, '[') + "\"[[[\",[" + std::string(129, ']');
  const Case cases[] = {
      {std::nullopt, "Custom protocol requires a JSON config"},
      {"", "Invalid JSON config: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
      {"{\"a\": 1,\n \"b\": tru }", "Invalid JSON config: syntax error while parsing value - invalid literal at line 2 column 10"},
      {"{\"a\": 1} {}", "Invalid JSON config: syntax error while parsing value - unexpected '{'; expected end of input at line 1 column 10"},
      {"{\"a\" 1}", "Invalid JSON config: syntax error while parsing object separator - unexpected number literal; expected ':' at line 1 column 6"},
      {"{\"k\": \"unterminated " + std::string(500, 'x'),
       "Invalid JSON config: syntax error while parsing value - invalid string: missing closing quote at line 1 column 521"},
      {"[\"bad \xff byte\"]", "Invalid JSON config: syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 7"},
      {"{\"ok\": 1,\n \"d\": [1e400]}", "Invalid JSON config: number out of range at line 2 column 12"},
      {"\xEF\xBB\xBF{}", "Invalid JSON config: unexpected byte order mark at line 1 column 1"},
      {too_deep, "Invalid JSON config: recursion limit exceeded at line 2 column 136"},
  };
  for (const auto& c : cases) {
    auto result = merge(c.text, CoreType::SingBox);
    ASSERT_FALSE(result.has_value()) << c.text.value_or("(none)");
    EXPECT_EQ(result.error(), c.message);
  }
  EXPECT_TRUE(merge(deep_ok, CoreType::Xray).has_value());
  // A syntax error met before the depth limit is the one reported.
  auto first = merge("[1,," + std::string(200, '['), CoreType::Xray);
  ASSERT_FALSE(first.has_value());
  EXPECT_NE(first.error().find("line 1 column 4"), std::string::npos) << first.error();
}

}  // namespace
}  // namespace vorna::core
