// What the readers accept and refuse, record family by record family. Each row is run
// through the text reader and, where the record has one, the value reader (command
// arguments); an empty expectation means the input reads.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/app_state.hpp"
#include "model/json_forms.hpp"

namespace vorna::model {
namespace {

enum class Paths { text, value, both };

struct Row {
  std::string input;
  std::string error;  // without the position; empty: reads
  Paths paths = Paths::both;
};

const std::regex position_suffix(R"( at line [0-9]+ column [0-9]+$)");

template <class T>
void expect_text(const Row& row) {
  auto result = from_json_text<T>(row.input);
  if (row.error.empty()) {
    EXPECT_TRUE(result) << row.input << "\n -> " << result.error();
    return;
  }
  ASSERT_FALSE(result) << row.input;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(result.error(), m, position_suffix)) << result.error();
  EXPECT_EQ(result.error().substr(0, static_cast<std::size_t>(m.position(0))), row.error) << row.input;
}

template <class T>
void expect_value(const Row& row) {
  auto result = from_json_value<T>(nlohmann::json::parse(row.input));
  if (row.error.empty()) {
    EXPECT_TRUE(result) << row.input << "\n -> " << result.error();
    return;
  }
  ASSERT_FALSE(result) << row.input;
  EXPECT_EQ(result.error(), row.error) << row.input;  // no position on this path
}

template <class T>
void run(const std::vector<Row>& rows, bool has_value_reader) {
  for (const auto& row : rows) {
    if (row.paths != Paths::value) expect_text<T>(row);
    if (has_value_reader && row.paths != Paths::text) expect_value<T>(row);
  }
}

const std::string minimal_state = R"("servers":[],"subscriptions":[],"selected_core":"xray")";
std::string state_with(const std::string& member) { return "{" + minimal_state + "," + member + "}"; }

TEST(AppStateReader, PresenceDefaultsAndArrayForm) {
  run<AppState>({
                    {"{}", "missing field `servers`"},
                    {R"({"servers":[]})", "missing field `subscriptions`"},
                    {R"({"Servers":[],"subscriptions":[],"selected_core":"xray"})", "missing field `servers`"},
                    {R"({"servers":[],"subscriptions":[]})", "missing field `selected_core`"},
                    {"{" + minimal_state + "}", ""},
                    {"[]", "invalid length 0, expected struct AppState with 9 elements"},
                    {"[[],[]]", "invalid length 2, expected struct AppState with 9 elements"},
                    {R"([[],[],null,"singbox"])", ""},
                    {state_with(R"("default_route":null)"), "invalid type: null, expected a string"},
                    {state_with(R"("settings":null)"), "invalid type: null, expected struct Settings"},
                    {state_with(R"("sessions":null)"), "invalid type: null, expected a sequence"},
                    {state_with(R"("routing_rules":{})"), "invalid type: map, expected a sequence"},
                    {state_with(R"("onboarding_completed":null)"), "invalid type: null, expected a boolean"},
                    {state_with(R"("active_server_id":null)"), ""},
                    {R"({"servers":[],"subscriptions":[],"selected_core":"SingBox"})",
                     "unknown variant `SingBox`, expected `singbox` or `xray`"},
                    {R"({"servers":[],"subscriptions":[],"selected_core":"Xray"})",
                     "unknown variant `Xray`, expected `singbox` or `xray`"},
                    {"5", "invalid type: integer `5`, expected struct AppState"},
                    {R"("text")", R"(invalid type: string "text", expected struct AppState)"},
                    {"null", "invalid type: null, expected struct AppState"},
                },
                false);

  auto defaults = from_json_text<AppState>("{" + minimal_state + "}");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->settings, Settings::make_default());
  EXPECT_EQ(defaults->default_route, "proxy");  // the reader's default, unlike the fresh state's ""
  EXPECT_FALSE(defaults->onboarding_completed);
  EXPECT_TRUE(defaults->sessions.empty() && defaults->routing_rules.empty());
  EXPECT_EQ(fresh_state().default_route, "");

  auto array_form = from_json_text<AppState>(R"([[],[],"id","singbox"])");
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->active_server_id, "id");
  EXPECT_EQ(array_form->default_route, "proxy");
}

TEST(AppStateReader, FirstErrorInReadingOrder) {
  run<AppState>({
                    // The same key twice, even with equal values, and also for an optional field.
                    {R"({"servers":[],"servers":[]})", "duplicate field `servers`"},
                    {state_with(R"("active_server_id":null,"active_server_id":null)"),
                     "duplicate field `active_server_id`"},
                    // The duplicate is refused before its (malformed) value is read.
                    {R"({"servers":[],"servers":[1,})", "duplicate field `servers`"},
                    // A record error before a later syntax error.
                    {R"({"servers":5,"x":[})", "invalid type: integer `5`, expected a sequence"},
                    // An unknown key is skipped, but its value must be well-formed.
                    {R"({"unknown":[1,,2],)" + minimal_state + "}",
                     "syntax error while parsing value - unexpected ','; expected '[', '{', or a literal"},
                    {R"({"unknown":{"a":[true,{"b":null}]},)" + minimal_state + "}", ""},
                    // Anything after the value is refused.
                    {"{" + minimal_state + "} {}",
                     "syntax error while parsing value - unexpected '{'; expected end of input"},
                    {"{" + minimal_state + "}\n \t\r", ""},
                },
                false);
}

TEST(AppStateReader, ByteOrderMarkAndNestingDepth) {
  auto bom = from_json_text<AppState>("\xEF\xBB\xBF{" + minimal_state + "}");
  ASSERT_FALSE(bom);
  EXPECT_EQ(bom.error(), "expected value at line 1 column 1");

  // 128 levels in all (the state object and 127 arrays in a skipped value) read; one more
  // does not, wherever it is.
  auto nested = [](int arrays) {
    return R"({"skipped":)" + std::string(static_cast<std::size_t>(arrays), '[') +
           std::string(static_cast<std::size_t>(arrays), ']') + "," + minimal_state + "}";
  };
  EXPECT_TRUE(from_json_text<AppState>(nested(127)));
  auto too_deep = from_json_text<AppState>(nested(128));
  ASSERT_FALSE(too_deep);
  EXPECT_TRUE(too_deep.error().starts_with("recursion limit exceeded at line 1 column")) << too_deep.error();
  auto very_deep = from_json_text<AppState>(std::string(100000, '['));
  ASSERT_FALSE(very_deep);

  // A parsed command argument is held to the same limit, without recursing through it.
  nlohmann::json deep = nlohmann::json::array();
  for (int i = 0; i < 200; ++i) deep = nlohmann::json::array({deep});
  nlohmann::json settings = {{"a_skipped", deep}, {"theme", "dark"}};  // sorts first
  auto value = from_json_value<Settings>(settings);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), "recursion limit exceeded");
}

TEST(AppStateReader, NulByteIsRefusedWherever) {
  // nlohmann would take a NUL for the end of the input and let what follows pass unseen.
  const std::string state = "{" + minimal_state + "}";
  auto after = from_json_text<AppState>(state + std::string("\0{garbage", 9));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "unexpected NUL byte at line 1 column " + std::to_string(state.size() + 1));
  auto inside = from_json_text<AppState>(std::string("{\"servers\":[],\0", 15));
  ASSERT_FALSE(inside);
  EXPECT_EQ(inside.error(), "unexpected NUL byte at line 1 column 15");
  // An error before the NUL is still the one reported.
  auto earlier = from_json_text<AppState>(std::string("{\"servers\":5,\0", 14));
  ASSERT_FALSE(earlier);
  EXPECT_TRUE(earlier.error().starts_with("invalid type: integer `5`, expected a sequence")) << earlier.error();
}

TEST(AppStateReader, PositionsCountLinesAndColumns) {
  auto r = from_json_text<AppState>("{\n  \"servers\": [],\n  \"subscriptions\": []\n}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "missing field `selected_core` at line 4 column 1");
  auto d = from_json_text<AppState>("{\"servers\":[],\n\"servers\":[]}");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "duplicate field `servers` at line 2 column 9");
}

TEST(SettingsReader, BothPaths) {
  const std::string five = R"("theme":"dark","socks_port":1,"http_port":2,"auto_connect":false,"language":"en")";
  auto with = [&](const std::string& member) { return "{" + five + "," + member + "}"; };
  run<Settings>({
                    {"{" + five + "}", ""},
                    {R"({"http_port":2,"auto_connect":false,"language":"en"})", "missing field `theme`"},
                    {R"({"Theme":"dark","socks_port":1,"http_port":2,"auto_connect":false,"language":"en"})",
                     "missing field `theme`"},
                    {R"(["dark"])", "invalid length 2, expected struct Settings with 10 elements"},
                    {"[]", "invalid length 0, expected struct Settings with 10 elements"},
                    {R"(["dark","default",1,2,false,"en"])", ""},
                    {R"(["dark","default",1,2,false])", "invalid length 5, expected struct Settings with 10 elements"},
                    {with(R"("style":null)"), "invalid type: null, expected a string"},
                    {with(R"("hwid_enabled":null)"), "invalid type: null, expected a boolean"},
                    {R"({"theme":"d","socks_port":0,"http_port":65535,"auto_connect":true,"language":""})", ""},
                    {R"({"theme":"d","socks_port":65536,"http_port":1,"auto_connect":true,"language":""})",
                     "invalid value: integer `65536`, expected u16"},
                    {R"({"theme":"d","socks_port":-1,"http_port":1,"auto_connect":true,"language":""})",
                     "invalid value: integer `-1`, expected u16"},
                    {R"({"theme":"d","socks_port":10808.5,"http_port":1,"auto_connect":true,"language":""})",
                     "invalid type: floating point `10808.5`, expected u16"},
                    {R"({"theme":"d","socks_port":"10808","http_port":1,"auto_connect":true,"language":""})",
                     R"(invalid type: string "10808", expected u16)"},
                    {"5", "invalid type: integer `5`, expected struct Settings"},
                    {R"(["dark","default",1,2,false,"en","proxy",false,true,"smooth"])", ""},
                    // More elements than fields: the text reader's syntax words, the value reader's count.
                    {R"(["dark","default",1,2,false,"en","proxy",false,true,"smooth","x"])", "trailing characters",
                     Paths::text},
                    {R"(["dark","default",1,2,false,"en","proxy",false,true,"smooth","x",1])",
                     "invalid length 12, expected fewer elements in array", Paths::value},
                },
                true);
  // 10808.0 is a floating number in the text; the value reader sees nlohmann's double.
  expect_text<Settings>({with(R"("socks_port":10808.0)"), "duplicate field `socks_port`"});
  expect_text<Settings>({R"({"theme":"d","socks_port":10808.0,"http_port":1,"auto_connect":true,"language":""})",
                         "invalid type: floating point `10808.0`, expected u16"});

  // Of two faulty members, the text reader names the first in the text, the value reader the
  // first in byte order of the keys.
  const std::string two_faults = R"({"theme":5,"socks_port":1,"http_port":"x","auto_connect":false,"language":"en"})";
  expect_text<Settings>({two_faults, "invalid type: integer `5`, expected a string"});
  expect_value<Settings>({two_faults, R"(invalid type: string "x", expected u16)"});

  auto read = from_json_text<Settings>("{" + five + "}");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->style, "default");
  EXPECT_EQ(read->vpn_mode, "proxy");
  EXPECT_FALSE(read->auto_reconnect);
  EXPECT_TRUE(read->hwid_enabled);
  EXPECT_EQ(read->animation, "smooth");
}

TEST(RoutingRuleReader, BothPathsAndEnumerationForms) {
  run<RoutingRule>({
                       {R"({"id":"1","domain":"a","action":"direct"})", ""},
                       {R"({"id":"1","domain":"a","action":"direct","enabled":null})",
                        "invalid type: null, expected a boolean"},
                       {R"(["1","a","block"])", ""},
                       {R"(["1","a"])", "invalid length 2, expected struct RoutingRule with 4 elements"},
                       {R"({"domain":"a"})", "missing field `id`"},
                       {R"({"id":"1","domain":"a","action":{"direct":null}})", ""},
                       {R"({"id":"1","domain":"a","action":{"direct":true}})",
                        "invalid type: boolean `true`, expected unit variant"},
                       {R"({"id":"1","domain":"a","action":{"direct":null,"block":null}})",
                        "invalid value: map, expected map with a single key", Paths::text},
                       {R"({"id":"1","domain":"a","action":{"block":null,"direct":null}})",
                        "invalid value: map, expected map with a single key"},
                       {R"({"id":"1","domain":"a","action":{}})", "invalid value: map, expected map with a single key"},
                       {R"({"id":"1","domain":"a","action":{"Direct":null}})",
                        "unknown variant `Direct`, expected one of `proxy`, `direct`, `block`"},
                       {R"({"id":"1","domain":"a","action":"Proxy"})",
                        "unknown variant `Proxy`, expected one of `proxy`, `direct`, `block`"},
                       // Other kinds: the text reader expects a value, the value reader a string or map.
                       {R"({"id":"1","domain":"a","action":null})", "expected value", Paths::text},
                       {R"({"id":"1","domain":"a","action":null})", "invalid type: null, expected string or map",
                        Paths::value},
                       {R"({"id":"1","domain":"a","action":5})", "invalid type: integer `5`, expected string or map",
                        Paths::value},
                       {R"({"id":"1","domain":"a","action":["direct"]})", "expected value", Paths::text},
                       {R"({"id":"1","domain":"a","action":{1:null}})",
                        "invalid type: integer `1`, expected variant identifier", Paths::text},
                   },
                   true);
  auto rule = from_json_text<RoutingRule>(R"(["1","a","block"])");
  ASSERT_TRUE(rule);
  EXPECT_TRUE(rule->enabled);
  EXPECT_EQ(rule->action, RuleAction::block);

  // A list with a bad third element is refused whole, on both paths.
  const std::string list = R"([{"id":"1","domain":"a","action":"proxy"},{"id":"1","domain":"a","action":"proxy"},)"
                           R"({"id":"3","domain":"","action":"nowhere"}])";
  expect_text<std::vector<RoutingRule>>({list, "unknown variant `nowhere`, expected one of `proxy`, `direct`, `block`"});
  expect_value<std::vector<RoutingRule>>({list, "unknown variant `nowhere`, expected one of `proxy`, `direct`, `block`"});
  expect_value<std::vector<RoutingRule>>({R"([5])", "invalid type: integer `5`, expected struct RoutingRule"});
  auto repeated = from_json_value<std::vector<RoutingRule>>(nlohmann::json::parse(
      R"([{"id":"1","domain":"","action":"proxy"},{"id":"1","domain":"","action":"proxy"}])"));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->size(), 2u);  // equal ids and empty domains are kept
}

const std::string tls_required =
    R"("enabled":true,"insecure":false,"alpn":[],"disable_sni":false,"cipher_suites":[],)"
    R"("curve_preferences":[],"certificate_public_key_sha256":[],"utls_enabled":false)";

std::string server_with(const std::string& extra, const std::string& tls_members = tls_required) {
  return R"({"id":"i","name":"n","address":"a","port":1,"protocol":"vless","transport":"tcp","tls":{)" +
         tls_members + "}" + (extra.empty() ? "" : "," + extra) + "}";
}

TEST(ServerReader, RequiredKeysWidthsAndEnumerations) {
  run<Server>({
                  {server_with(""), ""},
                  {R"({"id":"i","name":"n","address":"a","port":1,"protocol":"ssh","transport":"tcp"})",
                   "missing field `tls`"},
                  {R"({"name":"n","address":"a","port":1,"protocol":"ssh","transport":"tcp"})", "missing field `id`"},
                  {server_with(R"("port":65535)"), "duplicate field `port`"},
                  {R"({"id":"i","name":"n","address":"a","port":65536,"protocol":"vless"})",
                   "invalid value: integer `65536`, expected u16"},
                  {R"({"id":"i","name":"n","address":"a","port":1.5,"protocol":"vless"})",
                   "invalid type: floating point `1.5`, expected u16"},
                  {server_with(R"("latency_ms":4294967295,"alter_id":0)"), ""},
                  {server_with(R"("latency_ms":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
                  {R"({"id":"i","name":"n","address":"a","port":1,"protocol":"WireGuard"})",
                   "unknown variant `WireGuard`, expected one of `vless`, `vmess`, `shadowsocks`, `trojan`, "
                   "`hysteria2`, `tuic`, `ssh`, `wireguard`, `tun`, `custom`"},
                  {R"({"id":"i","name":"n","address":"a","port":1,"protocol":"vless","transport":"h2"})",
                   "unknown variant `h2`, expected one of `tcp`, `kcp`, `ws`, `grpc`, `http`, `quic`, `xhttp`, "
                   "`httpupgrade`"},
                  {R"(["i","n","a",1,"vless",null,null,null,null,null,null,null,null,"tcp",null,null,null,null,null,)"
                   R"(null,[true,null,false,[],null,null,false,null,null,[],[],null,null,[],null,null,null,null,false],)"
                   R"(null,null])",
                   "invalid length 23, expected struct Server with 24 elements"},
                  {R"(["i","n","a",1,"vless",null,null,null,null,null,null,null,null,"tcp",null,null,null,null,null,)"
                   R"(null,[true,null,false,[],null,null,false,null,null,[],[],null,null,[],null,null,null,null,false],)"
                   R"(null,null,null])",
                   ""},
                  {"[]", "invalid length 0, expected struct Server with 24 elements"},
              },
              false);
  // Every protocol's display name in lower case is its JSON text.
  for (std::size_t i = 0; i < protocol_texts.size(); ++i) {
    std::string lowered(protocol_display_names[i]);
    for (auto& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lowered, protocol_texts[i]);
  }
}

TEST(NestedBlockReaders, TransportTlsSsh) {
  run<WsSettings>({{R"({"path":"/"})", ""},
                   {R"({"host":"h"})", "missing field `path`"},
                   {R"({"path":null})", "invalid type: null, expected a string"}},
                  false);
  run<XHttpSettings>({{R"([null,"/p","auto"])", ""},
                      {R"([null,"/p"])", "invalid length 2, expected struct XHttpSettings with 3 elements"}},
                     false);
  run<GrpcSettings>({{"[]", "invalid length 0, expected struct GrpcSettings with 1 element"}}, false);
  run<QuicSettings>({{R"({"header_type":"none","quic_security":"none"})", "missing field `key`"},
                     {R"({"header_type":"none","quic_security":"none","key":""})", ""}},
                    false);
  run<TlsSettings>({{"{" + tls_required + "}", ""},
                    {"{" + tls_required + R"(,"reality":null})", ""},
                    {"{" + tls_required + R"(,"reality":{}})", "missing field `public_key`"},
                    {"{" + tls_required + R"(,"reality":{"short_id":""}})", "missing field `public_key`"},
                    {"{" + tls_required + R"(,"reality":{"public_key":""}})", "missing field `short_id`"},
                    {"{" + tls_required + R"(,"reality":["k"]})",
                     "invalid length 1, expected struct RealitySettings with 2 elements"},
                    {"{" + tls_required + R"(,"reality":5})", "invalid type: integer `5`, expected struct RealitySettings"},
                    {R"({"Enabled":true,"insecure":false,"alpn":[],"disable_sni":false,"cipher_suites":[],)"
                     R"("curve_preferences":[],"certificate_public_key_sha256":[],"utls_enabled":false})",
                     "missing field `enabled`"},
                    {R"({"enabled":true,"insecure":false,"alpn":[],"disable_sni":false,"cipher_suites":[],)"
                     R"("curve_preferences":[],"certificate_public_key_sha256":[]})",
                     "missing field `utls_enabled`"},
                    {"{" + tls_required + R"(,"alpn":[])", "duplicate field `alpn`"},
                    {"{" + tls_required + R"(,"allowInsecure":true})", ""},
                    {R"({"enabled":true,"insecure":false,"alpn":"h2",)" + tls_required.substr(35) + "}",
                     R"(invalid type: string "h2", expected a sequence)"},
                    {"[true]", "invalid length 1, expected struct TlsSettings with 19 elements"}},
                   false);
  auto tls = from_json_text<TlsSettings>("{" + tls_required + R"(,"allowInsecure":true,"server_name":""})");
  ASSERT_TRUE(tls);
  EXPECT_FALSE(tls->insecure);
  EXPECT_EQ(tls->server_name, "");  // present and empty, not absent

  run<SshSettings>({{R"({"host_key_algorithms":[]})", ""},
                    {"{}", "missing field `host_key_algorithms`"},
                    {R"({"host_key_algorithms":null})", "invalid type: null, expected a sequence"},
                    {R"({"user":"u","port":22,"host_key_algorithms":[]})", ""},
                    {R"(["u",null,null,null,null,null,["a"]])",
                     "invalid length 7, expected struct SshSettings with 8 elements"},
                    {R"(["u",null,null,null,null,["k"],["a","b"],null])", ""}},
                   false);
  auto ssh = from_json_text<SshSettings>(R"({"host_key":[],"host_key_algorithms":[]})");
  ASSERT_TRUE(ssh && ssh->host_key);
  EXPECT_TRUE(ssh->host_key->empty());
}

TEST(NestedBlockReaders, WireGuardWidths) {
  const std::string peer = R"({"address":"a","public_key":"k","allowed_ips":[]})";
  auto wg = [&](const std::string& extra, const std::string& peers = "[]") {
    return R"({"address":[],"private_key":"","peers":)" + peers + (extra.empty() ? "" : "," + extra) + "}";
  };
  run<WireGuardSettings>({{wg(""), ""},
                          {wg(R"("listen_port":65535,"mtu":4294967295,"workers":0)"), ""},
                          {wg(R"("listen_port":65536)"), "invalid value: integer `65536`, expected u16"},
                          {wg(R"("mtu":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
                          {wg(R"("mtu":-1)"), "invalid value: integer `-1`, expected u32"},
                          {wg("", "null"), "invalid type: null, expected a sequence"},
                          {wg("", "[" + peer + "]"), ""},
                          {wg("", R"([{"address":"a","allowed_ips":[]}])"), "missing field `public_key`"},
                          {wg("", R"([{"address":"a","public_key":"k","allowed_ips":[],"reserved":[0,255]}])"), ""},
                          {wg("", R"([{"address":"a","public_key":"k","allowed_ips":[],"reserved":[256]}])"),
                           "invalid value: integer `256`, expected u8"},
                          {wg("", R"([{"address":"a","public_key":"k","allowed_ips":[],"reserved":[-1]}])"),
                           "invalid value: integer `-1`, expected u8"},
                          {wg("", R"([{"address":"a","public_key":"k","allowed_ips":[],"reserved":"1,2"}])"),
                           R"(invalid type: string "1,2", expected a sequence)"},
                          {wg("", R"([{"address":"a","public_key":"k","allowed_ips":[],"extra":{"x":1}}])"), ""},
                          {R"([null,null,null,[],"",null,[],null])",
                           "invalid length 8, expected struct WireGuardSettings with 9 elements"}},
                         false);
}

TEST(NestedBlockReaders, TunSettingsWidths) {
  const char* lists[] = {"address", "loopback_address", "route_address", "route_exclude_address", "route_address_set",
                         "route_exclude_address_set", "include_interface", "exclude_interface", "include_uid",
                         "include_uid_range", "exclude_uid", "exclude_uid_range", "include_android_user",
                         "include_package", "exclude_package", "inet4_address", "inet6_address",
                         "inet4_route_address", "inet6_route_address", "inet4_route_exclude_address",
                         "inet6_route_exclude_address"};
  std::string all_lists;
  for (const char* l : lists) all_lists += std::string(all_lists.empty() ? "" : ",") + "\"" + l + "\":[]";
  auto tun = [&](const std::string& extra) { return "{" + all_lists + (extra.empty() ? "" : "," + extra) + "}"; };
  auto replace = [&](const std::string& key, const std::string& value) {
    std::string text = tun("");
    std::string from = "\"" + key + "\":[]";
    text.replace(text.find(from), from.size(), "\"" + key + "\":" + value);
    return text;
  };
  run<TunSettings>({{"{}", "missing field `address`"},
                    {tun(""), ""},
                    {tun(R"("platform":{})"), ""},
                    {tun(R"("platform":{"http_proxy":{"server_port":65536}})"),
                     "invalid value: integer `65536`, expected u16"},
                    {replace("include_android_user", "[-1,-2147483648,2147483647]"), ""},
                    {replace("include_android_user", "[2147483648]"), "invalid value: integer `2147483648`, expected i32"},
                    {replace("include_android_user", "[-2147483649]"), "invalid value: integer `-2147483649`, expected i32"},
                    {replace("include_uid", "[-1]"), "invalid value: integer `-1`, expected u32"},
                    {replace("exclude_uid", "null"), "invalid type: null, expected a sequence"},
                    {tun(R"("mtu":1.5)"), "invalid type: floating point `1.5`, expected u32"},
                    {tun(R"("auto_redirect_input_mark":8227)"), "invalid type: integer `8227`, expected a string"},
                    {"[" + std::string("null,[]") + std::string(35 * 5, ' ') + "]",
                     "invalid length 2, expected struct TunSettings with 38 elements"}},
                   false);
  auto platform = from_json_text<TunSettings>(tun(R"("platform":{})"));
  ASSERT_TRUE(platform && platform->platform);
  EXPECT_FALSE(platform->platform->http_proxy);
}

TEST(OtherRecordReaders, SubscriptionAndConnectionRecord) {
  run<Subscription>({{R"({"id":"i","servers":[]})", "missing field `name`"},
                     {R"({"id":"i","name":"","url":"","servers":["x","x"]})", ""},
                     {R"({"id":"i","name":"","url":"","servers":[],"updated_at":18446744073709551615})", ""},
                     {R"({"id":"i","name":"","url":"","servers":[],"updated_at":18446744073709551616})",
                      "invalid value: integer `18446744073709551616`, expected u64"},
                     {R"({"id":"i","name":"","url":"","servers":[],"updated_at":-5})",
                      "invalid value: integer `-5`, expected u64"}},
                    false);
  const std::string record = R"("server_name":"s","server_address":"a:1","protocol":"VLESS","core_type":"x",)"
                             R"("vpn_mode":"?","connected_at":0,"download_bytes":0)";
  run<ConnectionRecord>({{"{" + record + R"(,"upload_bytes":0})", ""},
                         {"{" + record + "}", "missing field `upload_bytes`"},
                         {"{" + record + R"(,"upload_bytes":0,"disconnected_at":null})", ""}},
                        false);
}

// Strings and keys of every length up to past the scanner's blocks, with an escape at every
// place or none: the text read is nlohmann's reading of the same text.
TEST(TextReader, EscapesAtEveryLengthAndPlace) {
  const std::string escapes[] = {R"(\")", R"(\\)", R"(\n)", R"(\u00e9)", R"(\uD83D\uDE00)"};
  for (std::size_t n = 0; n <= 80; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {
      for (const std::string& escape : escapes) {
        std::string content(n, 'a');
        if (at < n) content.replace(at, 1, escape);
        const std::string text = R"({"service_name":")" + content + R"("})";
        auto read = from_json_text<GrpcSettings>(text);
        ASSERT_TRUE(read) << text << " -> " << read.error();
        EXPECT_EQ(read->service_name, nlohmann::json::parse(text).at("service_name").get<std::string>()) << text;
        if (at == n) break;  // no escape: once is enough
      }
    }
  }
}

// Strings with escapes far apart and close together, before, at and past the reach of one
// look-ahead for the next backslash (16 KiB), long ones crossing it, and keys among them: each
// read as nlohmann reads it, and as it was written.
TEST(TextReader, EscapesFarApartAndAcrossTheLookAhead) {
  struct Layout {
    std::size_t clean_before;  // bytes of strings without escapes before the escaped one
    std::size_t piece;         // the length of each of those strings
    std::size_t escaped_length;
    std::size_t escape_at;     // where in the escaped string its newline stands
  };
  const Layout layouts[] = {
      {0, 8, 1, 0},          {1, 1, 2, 1},           {100, 10, 30, 29},       {16'000, 100, 8, 0},
      {16'370, 10, 40, 39},  {16'384, 16, 40, 0},    {16'390, 10, 40, 20},    {40'000, 1'000, 3, 2},
      {0, 8, 20'000, 19'999}, {20'000, 20'000, 5, 0}, {33'000, 3'000, 17'000, 16'500},
  };
  for (const Layout& layout : layouts) {
    TlsSettings tls;
    for (std::size_t bytes = 0; bytes < layout.clean_before; bytes += layout.piece) {
      tls.alpn.push_back(std::string(layout.piece, 'c'));
    }
    std::string escaped(layout.escaped_length, 'e');
    escaped[layout.escape_at] = '\n';
    tls.alpn.push_back(escaped);
    tls.alpn.push_back("after");                 // clean, right after the escape
    tls.cipher_suites = {"a\\b", "", "\"q\""};  // escaped and empty, back to back
    tls.server_name = std::string(layout.piece, 's') + "\t";
    const std::string text = to_pretty_json(tls);
    auto read = from_json_text<TlsSettings>(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, tls) << layout.clean_before << " " << layout.escaped_length;
    EXPECT_EQ(read->alpn, nlohmann::json::parse(text).at("alpn").get<std::vector<std::string>>());
  }
}

// Every kind of value where a field's value stands, last in its object and between others,
// well formed or a byte off: read, refused by its type or refused as text, with the message
// and position as they were. Expected: the value read ("none" for null), or the message.
TEST(TextReader, ValuesOfEveryKindWhereAFieldStands) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":nul})", "syntax error while parsing value - invalid literal at line 1 column 61"},
      {R"({"id":"a","name":"b","updated_at":nul,"url":"c","servers":[]})", "syntax error while parsing value - invalid literal at line 1 column 38"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":nullx})", "syntax error while parsing object - invalid literal; expected '}' at line 1 column 62"},
      {R"({"id":"a","name":"b","updated_at":nullx,"url":"c","servers":[]})", "syntax error while parsing object - invalid literal; expected '}' at line 1 column 39"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":null})", "none"},
      {R"({"id":"a","name":"b","updated_at":null,"url":"c","servers":[]})", "none"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":null0})", "syntax error while parsing object - unexpected number literal; expected '}' at line 1 column 62"},
      {R"({"id":"a","name":"b","updated_at":null0,"url":"c","servers":[]})", "syntax error while parsing object - unexpected number literal; expected '}' at line 1 column 39"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":tru})", "syntax error while parsing value - invalid literal at line 1 column 61"},
      {R"({"id":"a","name":"b","updated_at":tru,"url":"c","servers":[]})", "syntax error while parsing value - invalid literal at line 1 column 38"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":true})", "invalid type: boolean `true`, expected u64 at line 1 column 61"},
      {R"({"id":"a","name":"b","updated_at":true,"url":"c","servers":[]})", "invalid type: boolean `true`, expected u64 at line 1 column 38"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":truex})", "invalid type: boolean `true`, expected u64 at line 1 column 61"},
      {R"({"id":"a","name":"b","updated_at":truex,"url":"c","servers":[]})", "invalid type: boolean `true`, expected u64 at line 1 column 38"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":fals})", "syntax error while parsing value - invalid literal at line 1 column 62"},
      {R"({"id":"a","name":"b","updated_at":fals,"url":"c","servers":[]})", "syntax error while parsing value - invalid literal at line 1 column 39"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":false})", "invalid type: boolean `false`, expected u64 at line 1 column 62"},
      {R"({"id":"a","name":"b","updated_at":false,"url":"c","servers":[]})", "invalid type: boolean `false`, expected u64 at line 1 column 39"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":falsey})", "invalid type: boolean `false`, expected u64 at line 1 column 62"},
      {R"({"id":"a","name":"b","updated_at":falsey,"url":"c","servers":[]})", "invalid type: boolean `false`, expected u64 at line 1 column 39"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":01})", "syntax error while parsing object - unexpected number literal; expected '}' at line 1 column 59"},
      {R"({"id":"a","name":"b","updated_at":01,"url":"c","servers":[]})", "syntax error while parsing object - unexpected number literal; expected '}' at line 1 column 36"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":-})", "syntax error while parsing value - invalid number; expected digit after '-' at line 1 column 59"},
      {R"({"id":"a","name":"b","updated_at":-,"url":"c","servers":[]})", "syntax error while parsing value - invalid number; expected digit after '-' at line 1 column 36"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":-0})", "0"},
      {R"({"id":"a","name":"b","updated_at":-0,"url":"c","servers":[]})", "0"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":0})", "0"},
      {R"({"id":"a","name":"b","updated_at":0,"url":"c","servers":[]})", "0"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":7})", "7"},
      {R"({"id":"a","name":"b","updated_at":7,"url":"c","servers":[]})", "7"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":1234567890123456789})", "1234567890123456789"},
      {R"({"id":"a","name":"b","updated_at":1234567890123456789,"url":"c","servers":[]})", "1234567890123456789"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":12345678901234567890})", "12345678901234567890"},
      {R"({"id":"a","name":"b","updated_at":12345678901234567890,"url":"c","servers":[]})", "12345678901234567890"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":18446744073709551615})", "18446744073709551615"},
      {R"({"id":"a","name":"b","updated_at":18446744073709551615,"url":"c","servers":[]})", "18446744073709551615"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":18446744073709551616})", "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 77"},
      {R"({"id":"a","name":"b","updated_at":18446744073709551616,"url":"c","servers":[]})", "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 54"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":99999999999999999999})", "invalid value: integer `99999999999999999999`, expected u64 at line 1 column 77"},
      {R"({"id":"a","name":"b","updated_at":99999999999999999999,"url":"c","servers":[]})", "invalid value: integer `99999999999999999999`, expected u64 at line 1 column 54"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":1x})", "syntax error while parsing object - invalid literal; expected '}' at line 1 column 59"},
      {R"({"id":"a","name":"b","updated_at":1x,"url":"c","servers":[]})", "syntax error while parsing object - invalid literal; expected '}' at line 1 column 36"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":2.5})", "invalid type: floating point `2.5`, expected u64 at line 1 column 60"},
      {R"({"id":"a","name":"b","updated_at":2.5,"url":"c","servers":[]})", "invalid type: floating point `2.5`, expected u64 at line 1 column 37"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":-3})", "invalid value: integer `-3`, expected u64 at line 1 column 59"},
      {R"({"id":"a","name":"b","updated_at":-3,"url":"c","servers":[]})", "invalid value: integer `-3`, expected u64 at line 1 column 36"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":""})", "invalid type: string \"\", expected u64 at line 1 column 59"},
      {R"({"id":"a","name":"b","updated_at":"","url":"c","servers":[]})", "invalid type: string \"\", expected u64 at line 1 column 36"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":"a\\"})", "invalid type: string \"a\\\\\", expected u64 at line 1 column 62"},
      {R"({"id":"a","name":"b","updated_at":"a\\","url":"c","servers":[]})", "invalid type: string \"a\\\\\", expected u64 at line 1 column 39"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":"a})", "syntax error while parsing value - invalid string: missing closing quote at line 1 column 61"},
      {R"({"id":"a","name":"b","updated_at":"a,"url":"c","servers":[]})", "invalid type: string \"a,\", expected u64 at line 1 column 38"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":{}})", "invalid type: map, expected u64 at line 1 column 58"},
      {R"({"id":"a","name":"b","updated_at":{},"url":"c","servers":[]})", "invalid type: map, expected u64 at line 1 column 35"},
      {R"({"id":"a","name":"b","url":"c","servers":[],"updated_at":[]})", "invalid type: sequence, expected u64 at line 1 column 58"},
      {R"({"id":"a","name":"b","updated_at":[],"url":"c","servers":[]})", "invalid type: sequence, expected u64 at line 1 column 35"},
  };
  for (const Case& c : cases) {
    auto read = from_json_text<Subscription>(c.text);
    const std::string got =
        !read ? read.error() : read->updated_at ? std::to_string(*read->updated_at) : std::string("none");
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

// A key or a keyword that differs from a field's name or a variant's text in any one byte, or
// is a part of it, is not that field or variant; one spelled with escapes is.
TEST(TextReader, KeysAndVariantsMatchExactly) {
  const std::string key = "service_name";
  std::vector<Row> keys = {{R"({"service_n\u0061me":"x"})", ""}, {R"({"\u0073ervice_name":"x"})", ""}};
  for (std::size_t at = 0; at < key.size(); ++at) {
    std::string changed = key;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    keys.push_back({R"({")" + changed + R"(":"x"})", "missing field `service_name`"});
  }
  for (std::size_t n = 0; n < key.size(); ++n) {
    keys.push_back({R"({")" + key.substr(0, n) + R"(":"x"})", "missing field `service_name`"});
    keys.push_back({R"({")" + key.substr(key.size() - n) + R"(":"x"})", "missing field `service_name`"});
  }
  keys.push_back({R"({")" + key + R"(_":"x"})", "missing field `service_name`"});
  run<GrpcSettings>(keys, true);

  std::vector<Row> variants;
  for (const std::string core : {"xray", "singbox"}) {
    variants.push_back({R"({"servers":[],"subscriptions":[],"selected_core":")" + core + R"("})", ""});
    for (std::size_t at = 0; at < core.size(); ++at) {
      std::string changed = core;
      changed[at] = static_cast<char>(changed[at] ^ 0x01);
      variants.push_back({R"({"servers":[],"subscriptions":[],"selected_core":")" + changed + R"("})",
                          "unknown variant `" + changed + "`, expected `singbox` or `xray`"});
    }
  }
  run<AppState>(variants, true);
}

}  // namespace
}  // namespace vorna::model
