#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/xray_config.hpp"
#include "sample_servers.hpp"

namespace vorna::core {
namespace {

using model::RoutingRule;
using model::RuleAction;
using nlohmann::json;

json build(const std::vector<RoutingRule>& rules, const std::string& default_route, std::uint16_t socks = 10808,
           std::uint16_t http = 10809, const BuildOptions& options = {}) {
  auto result = xray::build_config(samples::vmess_ws_tls(), socks, http, rules, default_route, options);
  EXPECT_TRUE(result.has_value());
  return result.value_or(json());
}

const json stats_rule = R"({"type":"field","inboundTag":["api-in"],"outboundTag":"api"})"_json;

TEST(XrayConfig, RoutingRulesFollowTheEnabledRulesAndTheDefaultRoute) {
  const std::vector<RoutingRule> three = {
      {.id = "1", .domain = "a.example", .action = RuleAction::proxy, .enabled = true},
      {.id = "2", .domain = "b.example", .action = RuleAction::direct, .enabled = false},
      {.id = "3", .domain = " C.Example", .action = RuleAction::block, .enabled = true},
  };
  const json a = R"({"type":"field","domain":["domain:a.example"],"outboundTag":"proxy"})"_json;
  const json c = R"({"type":"field","domain":["domain: C.Example"],"outboundTag":"block"})"_json;
  const json direct_all = R"({"type":"field","network":"tcp,udp","outboundTag":"direct"})"_json;
  const json empty_domain = R"({"type":"field","domain":["domain:"],"outboundTag":"direct"})"_json;
  struct Case {
    const char* name;
    std::vector<RoutingRule> rules;
    std::string default_route;
    json expected;
  };
  const Case cases[] = {
      {"no rules, proxy", {}, "proxy", json::array({stats_rule})},
      {"no rules, empty default", {}, "", json::array({stats_rule})},
      {"no rules, Direct is not direct", {}, "Direct", json::array({stats_rule})},
      {"no rules, direct", {}, "direct", json::array({stats_rule, direct_all})},
      {"disabled rule skipped, order kept", three, "proxy", json::array({stats_rule, a, c})},
      {"rules then the final direct rule", three, "direct", json::array({stats_rule, a, c, direct_all})},
      {"empty domain", {{.id = "e", .domain = "", .action = RuleAction::direct, .enabled = true}}, "x",
       json::array({stats_rule, empty_domain})},
  };
  for (const auto& c : cases) {
    json routing = build(c.rules, c.default_route)["routing"];
    EXPECT_EQ(routing["domainStrategy"], "AsIs") << c.name;
    EXPECT_EQ(routing["rules"], c.expected) << c.name << "\n" << routing["rules"].dump();
  }
}

TEST(XrayConfig, PortsAndTheStatisticsInterface) {
  json doc = build({}, "proxy", 10813, 7890);
  const json expected_inbounds = R"([
    {"tag":"socks-in","port":10813,"listen":"127.0.0.1","protocol":"socks","settings":{"udp":true},
     "sniffing":{"enabled":true,"destOverride":["http","tls"]}},
    {"tag":"http-in","port":7890,"listen":"127.0.0.1","protocol":"http",
     "sniffing":{"enabled":true,"destOverride":["http","tls"]}},
    {"tag":"api-in","port":10813,"listen":"127.0.0.1","protocol":"dokodemo-door","settings":{"address":"127.0.0.1"}}
  ])"_json;
  EXPECT_EQ(doc["inbounds"], expected_inbounds);
  EXPECT_EQ(doc["api"], R"({"tag":"api","services":["StatsService"]})"_json);
  EXPECT_EQ(doc["policy"], R"({"system":{"statsInboundUplink":true,"statsInboundDownlink":true,
                                          "statsOutboundUplink":true,"statsOutboundDownlink":true}})"_json);
  EXPECT_EQ(doc["stats"], json::object());
  EXPECT_EQ(doc["log"], R"({"loglevel":"warning"})"_json);

  // The outbounds: the proxy first, so unmatched traffic is proxied.
  ASSERT_EQ(doc["outbounds"].size(), 3u);
  EXPECT_EQ(doc["outbounds"][0]["tag"], "proxy");
  EXPECT_EQ(doc["outbounds"][1], R"({"tag":"direct","protocol":"freedom"})"_json);
  EXPECT_EQ(doc["outbounds"][2], R"({"tag":"block","protocol":"blackhole"})"_json);
}

TEST(XrayConfig, OutsideAddressesAndTheStatsPortComeFromTheOptions) {
  BuildOptions options;
  EXPECT_EQ(build({}, "", 1, 2, options)["dns"]["servers"][1], "localhost");
  EXPECT_TRUE(std::string(build({}, "")["dns"]["servers"][0]).starts_with("https+local://"));
  options.xray_dns_over_https = "https+local://127.0.0.1/dns-query";
  options.xray_stats_port = 20813;
  json doc = build({}, "", 1, 2, options);
  EXPECT_EQ(doc["dns"], R"({"servers":["https+local://127.0.0.1/dns-query","localhost"]})"_json);
  EXPECT_EQ(doc["inbounds"][2]["port"], 20813);
}

TEST(XrayConfig, RefusalIsHandedOnUnchanged) {
  auto result = xray::build_config(samples::hysteria2(), 1, 2, samples::rules(), "direct");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Hysteria2 protocol is not supported by Xray-core, use Sing-box instead");
}

TEST(XrayConfig, WrittenTextHasSortedKeysAndNoFinalLineFeed) {
  const std::string text = to_config_text(build(samples::rules(), "direct"));
  std::vector<std::string> top;
  for (std::size_t at = 0; (at = text.find("\n  \"", at)) != std::string::npos; ++at) {
    const auto start = at + 4;
    top.push_back(text.substr(start, text.find('"', start) - start));
  }
  EXPECT_EQ(top, (std::vector<std::string>{"api", "dns", "inbounds", "log", "outbounds", "policy", "routing", "stats"}));
  EXPECT_TRUE(text.starts_with("{\n  \"api\": {\n    \"services\": [\n      \"StatsService\"\n    ],"));
  EXPECT_TRUE(text.ends_with("\n  \"stats\": {}\n}"));
  EXPECT_NE(text.find("\"statsInboundDownlink\": true,\n      \"statsInboundUplink\": true,\n      "
                      "\"statsOutboundDownlink\": true,\n      \"statsOutboundUplink\": true"),
            std::string::npos);
}

// A stored text that is not valid UTF-8 cannot make the write fail.
TEST(XrayConfig, TextWithInvalidUtf8IsStillWritten) {
  model::Server server = samples::trojan_grpc();
  server.password = "pa\xffss";
  auto document = xray::build_config(server, 1, 2, {}, "proxy");
  ASSERT_TRUE(document.has_value());
  std::string text;
  ASSERT_NO_THROW(text = to_config_text(*document));
  EXPECT_NE(text.find("\"password\": \"pa\xEF\xBF\xBDss\""), std::string::npos);
}

}  // namespace
}  // namespace vorna::core
