/*
 * Compares documents from singbox::build_config with expected JSON, for the plain proxy mode and
 * the TUN mode. The tests get their documents through build(), which fixes the two local ports,
 * and take their servers from the shared samples, editing a copy where a special case is needed.
 * Most comparisons are between parsed JSON values, so the order of members in a literal is free
 * while the order of arrays counts. The last test looks at the serialized text instead, where key
 * order and indentation become visible.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/singbox_config.hpp"
#include "sample_servers.hpp"

namespace vorna::core {
namespace {

using model::RoutingRule;
using model::RuleAction;
using model::Server;
using nlohmann::json;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed build
// therefore yields a null document, and the caller's own comparisons go on and fail after it.
json build(const Server& server, bool tun, const std::vector<RoutingRule>& rules = {},
           const std::string& default_route = "proxy", const BuildOptions& options = {}) {
  auto result = singbox::build_config(server, 10808, 10809, tun, rules, default_route, options);
  EXPECT_TRUE(result.has_value());
  return result.value_or(json());
}

// The library keeps object members sorted by name, so expected lists have to be alphabetical,
// whatever order the builder inserted them in.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> names;
  for (const auto& [key, value] : object.items()) names.push_back(key);
  return names;
}

// These two rules open the route in both modes, in this order, ahead of the user's rules.
const json sniff = R"({"action":"sniff"})"_json;
const json hijack = R"({"protocol":"dns","action":"hijack-dns"})"_json;
const json tun_rejects = R"([
  {"network":"udp","port":[135,137,138,139,5353],"action":"reject"},
  {"ip_cidr":["224.0.0.0/3","ff00::/8"],"action":"reject"},
  {"source_ip_cidr":["224.0.0.0/3","ff00::/8"],"action":"reject"}
])"_json;

TEST(SingboxConfig, ProxyModeDocument) {
  BuildOptions options;
  options.dns_resolver = "127.0.0.53";
  json doc = build(samples::vmess_ws_tls(), false, {}, "proxy", options);
  EXPECT_EQ(keys(doc), (std::vector<std::string>{"dns", "experimental", "inbounds", "log", "outbounds", "route"}));
  EXPECT_EQ(doc["inbounds"], R"([{"type":"socks","tag":"socks-in","listen":"127.0.0.1","listen_port":10808},
                                 {"type":"http","tag":"http-in","listen":"127.0.0.1","listen_port":10809}])"_json);
  EXPECT_EQ(doc["dns"], R"({"servers":[{"tag":"dns-local","type":"local"},{"tag":"dns-remote","type":"udp","server":"127.0.0.53"}],
                            "final":"dns-remote","disable_cache":false,"disable_expire":false})"_json);
  // A braced list whose elements are all pairs starting with a text becomes a JSON object, which
  // is why the doubled braces around "server" give {"server":"dns-local"}.
  EXPECT_EQ(doc["route"], json({{"rules", json::array({sniff, hijack})},
                                {"final", "proxy"},
                                {"auto_detect_interface", true},
                                {"default_domain_resolver", {{"server", "dns-local"}}}}));
  EXPECT_EQ(doc["log"], R"({"level":"warn","timestamp":true})"_json);
  // No clash_api_port is set in this test, so 9090 is the default. The TUN test sets 19090 and
  // expects that instead.
  EXPECT_EQ(doc["experimental"], R"({"clash_api":{"external_controller":"127.0.0.1:9090"}})"_json);
  // Fatal on purpose, since the lines below index into the array and would only add misleading
  // failures if the count were wrong.
  ASSERT_EQ(doc["outbounds"].size(), 2u);
  EXPECT_EQ(doc["outbounds"][0]["type"], "vmess");
  EXPECT_EQ(doc["outbounds"][1], R"({"type":"direct","tag":"direct"})"_json);
}

TEST(SingboxConfig, TunModeDocument) {
  BuildOptions options;
  options.dns_over_https_host = "doh.test";
  options.dns_resolver = "127.0.0.53";
  options.clash_api_port = 19090;
  // The empty default route is part of the test: the final outbound is still expected to be
  // "proxy".
  json doc = build(samples::vmess_ws_tls(), true, {}, "", options);
  ASSERT_EQ(doc["inbounds"].size(), 3u);
  // The TUN inbound is third because the socks and http inbounds stay in place in this mode.
  EXPECT_EQ(doc["inbounds"][2], R"({"type":"tun","tag":"tun-in","address":["172.19.0.1/30","fdfe:dcba:9876::1/126"],
                                    "auto_route":true,"strict_route":false,"stack":"mixed",
                                    "endpoint_independent_nat":true,"mtu":1420})"_json);
  // The remote resolver is reached through the proxy, but its own host name doh.test has to be
  // resolved first. That is the job of dns-direct, which has an IP address and no detour, so the
  // lookup does not depend on itself.
  EXPECT_EQ(doc["dns"], R"({"servers":[
      {"tag":"dns-remote","type":"https","server":"doh.test","server_port":443,"domain_resolver":"dns-direct","detour":"proxy"},
      {"tag":"dns-direct","type":"udp","server":"127.0.0.53","server_port":53}],
    "rules":[{"query_type":[28,32,33],"action":"reject"},{"domain_suffix":[".lan"],"action":"reject"}],
    "final":"dns-remote","disable_cache":false,"disable_expire":false})"_json);
  json expected_rules = json::array({sniff, hijack});
  for (const auto& rule : tun_rejects) expected_rules.push_back(rule);
  EXPECT_EQ(doc["route"]["rules"], expected_rules);
  EXPECT_EQ(doc["route"]["final"], "proxy");
  EXPECT_EQ(doc["route"]["default_domain_resolver"], R"({"server":"dns-direct"})"_json);
  EXPECT_EQ(doc["experimental"]["clash_api"]["external_controller"], "127.0.0.1:19090");
}

TEST(SingboxConfig, UserRulesAndFinal) {
  const std::vector<RoutingRule> rules = {
      {.id = "1", .domain = "d1.example", .action = RuleAction::proxy, .enabled = true},
      {.id = "2", .domain = "d2.example", .action = RuleAction::block, .enabled = false},
      {.id = "3", .domain = "d3.example", .action = RuleAction::direct, .enabled = true},
      {.id = "4", .domain = " D4 ", .action = RuleAction::block, .enabled = true},
      {.id = "5", .domain = "", .action = RuleAction::proxy, .enabled = true},
  };
  // Four entries for five rules: the disabled d2.example disappears and the others keep their
  // order. Blocking becomes a reject action with no outbound, " D4 " keeps its spaces and capital,
  // and the empty domain is written too.
  const json user = R"([{"domain_suffix":["d1.example"],"outbound":"proxy"},
                        {"domain_suffix":["d3.example"],"outbound":"direct"},
                        {"domain_suffix":[" D4 "],"action":"reject"},
                        {"domain_suffix":[""],"outbound":"proxy"}])"_json;
  for (bool tun : {false, true}) {
    json rules_out = build(samples::shadowsocks(), tun, rules)["route"]["rules"];
    // User rules start after the fixed ones: 2 in proxy mode, and 2 + 3 = 5 with the TUN rejects.
    // The totals are therefore 6 and 9.
    const std::size_t fixed = tun ? 5 : 2;
    ASSERT_EQ(rules_out.size(), fixed + user.size());
    for (std::size_t i = 0; i < user.size(); ++i) EXPECT_EQ(rules_out[fixed + i], user[i]) << i;
  }
  // Only the exact text "direct" selects the direct outbound. Different case, a trailing space or
  // an empty text falls back to "proxy".
  const std::pair<std::string, std::string> finals[] = {
      {"direct", "direct"}, {"proxy", "proxy"}, {"", "proxy"}, {"Direct", "proxy"}, {"direct ", "proxy"}};
  for (const auto& [route, final_tag] : finals)
    EXPECT_EQ(build(samples::shadowsocks(), false, {}, route)["route"]["final"], final_tag) << route;
}

TEST(SingboxConfig, WireGuardEndpoint) {
  json doc = build(samples::wireguard(), false);
  EXPECT_EQ(keys(doc), (std::vector<std::string>{"dns", "endpoints", "experimental", "inbounds", "log", "outbounds", "route"}));
  EXPECT_EQ(doc["endpoints"], R"([{"type":"wireguard","tag":"wg-ep","mtu":1280,"address":["10.7.0.2/32","fd00:7::2/128"],
      "private_key":"yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=",
      "peers":[
        {"public_key":"xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=","allowed_ips":["0.0.0.0/0","::/0"],
         "address":"wg.example.com","port":51820,"pre_shared_key":"4DbSY5kQbnOF8pPBs6zqm1wHhVgA3tY9Vj2pqgQ0Klw=",
         "persistent_keepalive_interval":25,"reserved":[1,2,3]},
        {"public_key":"TrMvSoP4jYQlY6RIzBgbssQqY3vxI2Pi+y71lOWWXX0=","allowed_ips":[],"reserved":[]}]}])"_json);

  Server all = samples::wireguard();
  // An explicit false is expected in the output, whereas the sample above leaves the field unset
  // and gets no "system" key. Setting the field is what counts, not its value.
  all.wireguard_settings->system = false;
  all.wireguard_settings->name = "wg0";
  all.wireguard_settings->listen_port = 51000;
  all.wireguard_settings->udp_timeout = "5m";
  all.wireguard_settings->workers = 4;
  // The two emptied lists behave differently: "address" vanishes from the endpoint, while "peers"
  // stays as [].
  all.wireguard_settings->address.clear();
  all.wireguard_settings->peers.clear();
  EXPECT_EQ(build(all, true)["endpoints"][0], R"({"type":"wireguard","tag":"wg-ep","system":false,"name":"wg0","mtu":1280,
      "private_key":"yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=","listen_port":51000,"peers":[],
      "udp_timeout":"5m","workers":4})"_json);

  Server without_settings = samples::wireguard();
  // Without settings there is no endpoint to write, yet the first outbound still names "wg-ep" as
  // its default.
  without_settings.wireguard_settings.reset();
  json bare = build(without_settings, false);
  EXPECT_FALSE(bare.contains("endpoints"));
  EXPECT_EQ(bare["outbounds"][0]["default"], "wg-ep");

  // Settings on a server of another protocol are not an endpoint.
  Server vless_with_settings = samples::vless_reality_vision();
  vless_with_settings.wireguard_settings = samples::wireguard().wireguard_settings;
  EXPECT_FALSE(build(vless_with_settings, false).contains("endpoints"));
}

TEST(SingboxConfig, RouteKeysAreWrittenInByteOrder) {
  const std::string text = to_config_text(build(samples::trojan_grpc(), true, samples::rules(), "direct"));
  // The later searches start from this position because "final" also occurs in the dns section,
  // which sorts before route and would otherwise be found first.
  const auto route = text.find("\"route\": {");
  ASSERT_NE(route, std::string::npos);
  const auto a = text.find("\"auto_detect_interface\"", route);
  const auto d = text.find("\"default_domain_resolver\"", route);
  const auto f = text.find("\"final\"", route);
  const auto r = text.find("\"rules\"", route);
  EXPECT_TRUE(a < d && d < f && f < r);
  // Pins the indentation of two spaces per level: an inbound's braces sit at 4 and its members at
  // 6. The members appear in sorted order, with "type" last.
  EXPECT_NE(text.find("{\n      \"listen\": \"127.0.0.1\",\n      \"listen_port\": 10808,\n      \"tag\": \"socks-in\",\n"
                      "      \"type\": \"socks\"\n    }"),
            std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));
}

}  // namespace
}  // namespace vorna::core
