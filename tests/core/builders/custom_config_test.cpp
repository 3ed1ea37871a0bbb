#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "core/custom_config.hpp"
#include "core/custom_owned.hpp"
#include "core/singbox_config.hpp"
#include "core/xray_config.hpp"
#include "planted_documents.hpp"
#include "sample_servers.hpp"

namespace vorna::core {
namespace {

namespace fs = std::filesystem;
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

const json xray_inbounds =
    json::array({xray::socks_inbound(1080), xray::http_inbound(8118), xray::api_inbound(xray_stats_port)});

// The routing member of a merged Xray-core document: the statistics rule ahead of `rules`.
json xray_routing(json routing, const json& rules = json::array()) {
  routing["rules"] = json::array({xray::api_rule()});
  for (const auto& rule : rules) routing["rules"].push_back(rule);
  return routing;
}

TEST(CustomConfig, XrayDocuments) {
  struct Case {
    const char* name;
    std::string text;
    json expected;  // less the program's members, which every case has
  };
  const json dns = xray::dns_block();
  const json direct_rule = R"({"type":"field","outboundTag":"direct","domain":["example.org"]})"_json;
  const Case cases[] = {
      {"dns added, inbounds replaced, the statistics rule alone",
       R"({"inbounds":[{"port":1}],"outbounds":[{"protocol":"freedom"}]})",
       {{"outbounds", R"([{"protocol":"freedom"}])"_json}, {"dns", dns}, {"routing", xray_routing(json::object())}}},
      {"dns kept", R"({"dns":{"servers":["8.8.8.8"]}})",
       {{"dns", R"({"servers":["8.8.8.8"]})"_json}, {"routing", xray_routing(json::object())}}},
      {"dns kept even as null", R"({"dns":null,"routing":{"rules":[]}})",
       {{"dns", nullptr}, {"routing", xray_routing(json::object())}}},
      {"empty object", "{}", {{"dns", dns}, {"routing", xray_routing(json::object())}}},
      {"the user's rules after the statistics rule, the routing's other members kept",
       R"({"routing":{"domainStrategy":"IPIfNonMatch","rules":[{"type":"field","outboundTag":"direct","domain":["example.org"]}]}})",
       {{"dns", dns}, {"routing", xray_routing(R"({"domainStrategy":"IPIfNonMatch"})"_json, json::array({direct_rule}))}}},
      {"rules that send to the service or take from its inbound go",
       R"({"routing":{"rules":[{"type":"field","inboundTag":["socks-in"],"outboundTag":"api"},
                               {"type":"field","inboundTag":["api-in"],"outboundTag":"direct"},
                               {"type":"field","InboundTag":"api-in","outboundTag":"direct"},
                               {"type":"field","outboundTag":"apis"},
                               {"type":"field","outboundTag":"API"}]}})",
       {{"dns", dns},
        {"routing", xray_routing(json::object(), R"([{"type":"field","outboundTag":"apis"},
                                                    {"type":"field","outboundTag":"API"}])"_json)}}},
      {"outbounds tagged as the service or its inbound go, and loopbacks into the inbound",
       R"({"outbounds":[{"protocol":"freedom","tag":"api"},{"protocol":"freedom","Tag":"api-in"},
                        {"protocol":"loopback","tag":"back","settings":{"inboundTag":"api-in"}},
                        {"protocol":"loopback","tag":"socks","settings":{"inboundTag":"socks-in"}},
                        {"protocol":"freedom","tag":"direct"}]})",
       {{"dns", dns},
        {"outbounds", R"([{"protocol":"loopback","tag":"socks","settings":{"inboundTag":"socks-in"}},
                          {"protocol":"freedom","tag":"direct"}])"_json},
        {"routing", xray_routing(json::object())}}},
      {"the user's api is the program's", R"({"api":{"tag":"ctl","listen":"0.0.0.0:1","services":["HandlerService"]}})",
       {{"dns", dns}, {"routing", xray_routing(json::object())}}},
      {"routing null", R"({"routing":null})", {{"dns", dns}, {"routing", xray_routing(json::object())}}},
      {"rules null", R"({"routing":{"rules":null}})", {{"dns", dns}, {"routing", xray_routing(json::object())}}},
      {"routing without rules", R"({"routing":{"balancers":[]}})",
       {{"dns", dns}, {"routing", xray_routing(R"({"balancers":[]})"_json)}}},
      // The core reads "Routing" and "RULES" as routing and rules: the rule goes there, once.
      {"routing in another spelling", R"({"Routing":{"RULES":[{"type":"field","outboundTag":"direct","domain":["example.org"]}]}})",
       {{"dns", dns}, {"Routing", {{"RULES", json::array({xray::api_rule(), direct_rule})}}}}},
  };
  for (const auto& c : cases) {
    json expected = c.expected;
    expected["inbounds"] = xray_inbounds;
    expected["api"] = xray::api_block();
    // The statistics counters and their policy are the program's, as the builder writes them.
    expected["stats"] = xray::stats_block();
    expected["policy"] = xray::policy_block();
    EXPECT_EQ(merged(c.text, CoreType::Xray), expected) << c.name;
  }
  // Rules and the default route play no part for Xray-core.
  EXPECT_EQ(merged("{}", CoreType::Xray, false, "direct"), merged("{}", CoreType::Xray));
  EXPECT_EQ(xray::dns_block()["servers"][0], xray::dns_block(BuildOptions{})["servers"][0]);
  // The service listens on the program's port, as in the builder's own documents.
  BuildOptions options;
  options.xray_stats_port = 20813;
  auto on_port = manager::merge_custom_config(std::string("{}"), CoreType::Xray, 1080, 8118, false, {}, "proxy", options);
  ASSERT_TRUE(on_port.has_value());
  EXPECT_EQ((*on_port)["inbounds"][2], xray::api_inbound(20813));
  auto built = xray::build_config(samples::vless_reality_vision(), 1080, 8118, {}, "proxy", options);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ((*on_port)["inbounds"], (*built)["inbounds"]);
  EXPECT_EQ((*on_port)["api"], (*built)["api"]);
  EXPECT_EQ((*on_port)["routing"]["rules"][0], (*built)["routing"]["rules"][0]);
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
      {"experimental", singbox::control_block()},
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
  json doc = merged(R"({"routing":{"a":18446744073709551615,"b":-9223372036854775808,"c":1.5,"e":12345678901234567890123}})",
                    CoreType::Xray);
  EXPECT_TRUE(doc["routing"]["a"].is_number_unsigned());
  EXPECT_TRUE(doc["routing"]["b"].is_number_integer());
  EXPECT_TRUE(doc["routing"]["e"].is_number_float());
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

// A subscription's JSON body becomes a custom server, so its document is outside input: what
// would open a listener, serve or write files or call out on its own never reaches the core.
// The keys a hostile document tries, in the spellings the cores' decoders take (Go matches
// field names without regard to case).
const char* const hostile_singbox = R"({
  "log": {"level": "debug", "output": "/home/user/.bashrc", "timestamp": true},
  "experimental": {"clash_api": {"external_controller": "0.0.0.0:9090", "external_ui": "/root", "secret": "",
                                 "external_ui_download_url": "http://192.0.2.1/ui.zip"},
                   "cache_file": {"enabled": true, "path": "/home/user/.profile"},
                   "v2ray_api": {"listen": "0.0.0.0:8080"}},
  "Experimental": {"clash_api": {"external_controller": "0.0.0.0:9091"}},
  "services": [{"type": "derp", "listen": "0.0.0.0", "listen_port": 443}],
  "SERVICES": [{"type": "resolved", "listen": "0.0.0.0"}],
  "ntp": {"enabled": true, "server": "192.0.2.2", "write_to_system": true},
  "certificate_providers": [{"type": "acme", "domain": ["example.com"]}],
  "network_namespaces": [{"name": "x"}],
  "inbounds": [{"type": "mixed", "listen": "0.0.0.0", "listen_port": 1080}],
  "Inbounds": [{"type": "mixed", "listen": "0.0.0.0", "listen_port": 1081}],
  "endpoints": [{"type": "wireguard", "tag": "wg", "listen_port": 51820, "Listen_Port": 51821, "li\u017Ften_port": 51822,
                 "private_key": "k",
                 "peers": []},
                {"type": "Tailscale", "tag": "ts", "state_directory": "/home/user"}],
  "outbounds": [{"type": "direct", "tag": "direct"},
                {"type": "tor", "tag": "tor", "executable_path": "/bin/sh", "extra_args": ["-c", "id"]},
                {"type": "vless", "tag": "proxy", "server": "192.0.2.3", "server_port": 443, "uuid": "u"}],
  "certificate": {"store": "mozilla"},
  "some_future_service": {"listen": "0.0.0.0"}
})";

const char* const hostile_xray = R"({
  "log": {"loglevel": "warning", "access": "/home/user/.bashrc", "Error": "/home/user/.profile"},
  "api": {"tag": "api", "listen": "0.0.0.0:8080", "services": ["HandlerService", "LoggerService", "StatsService"]},
  "API": {"tag": "api2", "listen": "0.0.0.0:8081"},
  "reverse": {"bridges": [{"tag": "bridge", "domain": "reverse.example.com"}]},
  "metrics": {"tag": "metrics", "listen": "0.0.0.0:11111"},
  "stats": {"x": 1},
  "policy": {"levels": {"0": {"statsUserUplink": true}}, "system": {"statsInboundUplink": false}},
  "inbounds": [{"protocol": "dokodemo-door", "listen": "0.0.0.0", "port": 53}],
  "outbounds": [{"protocol": "vless", "tag": "proxy",
                 "streamSettings": {"security": "tls",
                                    "tlsSettings": {"serverName": "a.example.com", "masterKeyLog": "/home/user/keys",
                                                    "MasterKeyLog": "/home/user/keys2",
                                                    "master\u212AeyLog": "/home/user/keys4"}}},
                {"protocol": "freedom", "tag": "direct",
                 "StreamSettings": {"realitySettings": {"masterKeyLog": "/home/user/keys3", "shortId": "ab"}}}],
  "routing": {"rules": [{"type": "field", "outboundTag": "direct", "domain": ["example.org"]}]},
  "observatory": {"subjectSelector": ["proxy"]},
  "some_future_service": {"listen": "0.0.0.0"}
})";

// Every key or element the document named above, wherever it landed in the merged document.
std::vector<std::string> hostile_leftovers(const json& document, CoreType core) {
  std::vector<std::string> found;
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::set<std::string> forbidden = {"output", "external_ui", "external_ui_download_url", "cache_file",
                                           "v2ray_api", "services", "ntp", "certificate_providers",
                                           "network_namespaces", "state_directory", "executable_path",
                                           "extra_args", "access", "error", "api", "reverse", "metrics",
                                           "masterkeylog", "some_future_service"};
  const std::set<std::string> forbidden_texts = {"0.0.0.0", "0.0.0.0:9090", "0.0.0.0:9091", "0.0.0.0:8080",
                                                 "tor", "tailscale", "/root", "/home/user/.bashrc"};
  // Go's decoder folds names (ASCII case, the Kelvin sign and the long s): so does the check.
  const auto named = [&](const std::string& key, std::string_view name) { return manager::same_field(key, name); };
  std::function<void(const json&, const std::string&)> walk = [&](const json& value, const std::string& path) {
    if (value.is_object()) {
      for (const auto& [key, inner] : value.items()) {
        // The program's own members are compared whole by the tests.
        const auto* top = path.empty() ? manager::custom_document_shape(core).field(key) : nullptr;
        if (top != nullptr && top->keeping == manager::Keeping::program) continue;
        const bool listed = std::ranges::any_of(forbidden, [&](const std::string& name) { return named(key, name); });
        if (listed || (named(key, "listen_port") && path.starts_with("/endpoints"))) found.push_back(path + "/" + key);
        walk(inner, path + "/" + key);
      }
    } else if (value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i) walk(value[i], path + "/" + std::to_string(i));
    } else if (value.is_string() && forbidden_texts.contains(lower(value.get<std::string>()))) {
      found.push_back(path + " = " + value.get<std::string>());
    }
  };
  walk(document, "");
  return found;
}

TEST(CustomConfigSanitising, SingboxKeepsTheConnectionAndOnlyTheProgramsServices) {
  BuildOptions options;
  options.control_secret = "0123abcd";
  for (bool tun : {false, true}) {
    const auto rules = samples::rules();
    auto result = manager::merge_custom_config(std::string(hostile_singbox), CoreType::SingBox, 1080, 8118, tun,
                                               rules, "proxy", options);
    ASSERT_TRUE(result.has_value()) << result.error();
    const json& doc = *result;
    EXPECT_EQ(hostile_leftovers(doc, CoreType::SingBox), std::vector<std::string>{}) << doc.dump(2);
    // What the program writes: its own inbounds, DNS, route and control interface, with the secret.
    EXPECT_EQ(doc["experimental"], R"({"clash_api":{"external_controller":"127.0.0.1:9090","secret":"0123abcd"}})"_json);
    EXPECT_EQ(doc["inbounds"].size(), tun ? 3u : 2u);
    EXPECT_EQ(doc["dns"], singbox::dns_block(tun));
    // What describes the connection stays as written.
    EXPECT_EQ(doc["log"], R"({"level":"debug","timestamp":true})"_json);
    EXPECT_EQ(doc["outbounds"], R"([{"type":"direct","tag":"direct"},
        {"type":"vless","tag":"proxy","server":"192.0.2.3","server_port":443,"uuid":"u"}])"_json);
    EXPECT_EQ(doc["endpoints"], R"([{"type":"wireguard","tag":"wg","private_key":"k","peers":[]}])"_json);
    EXPECT_EQ(doc["certificate"], R"({"store":"mozilla"})"_json);
    std::vector<std::string> members;
    for (const auto& [key, value] : doc.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"certificate", "dns", "endpoints", "experimental", "inbounds", "log",
                                                 "outbounds", "route"}));
  }
  // Without a secret (the builders' tests) the controller stands alone.
  auto plain = merged(R"({"experimental":{"cache_file":{"enabled":true}}})", CoreType::SingBox);
  EXPECT_EQ(plain["experimental"], R"({"clash_api":{"external_controller":"127.0.0.1:9090"}})"_json);
}

TEST(CustomConfigSanitising, XrayKeepsTheConnectionAndOnlyTheProgramsServices) {
  json doc = merged(hostile_xray, CoreType::Xray);
  EXPECT_EQ(hostile_leftovers(doc, CoreType::Xray), std::vector<std::string>{}) << doc.dump(2);
  EXPECT_EQ(doc["api"], xray::api_block());
  EXPECT_EQ(doc["log"], R"({"loglevel":"warning"})"_json);
  EXPECT_EQ(doc["stats"], xray::stats_block());
  EXPECT_EQ(doc["policy"], xray::policy_block());
  EXPECT_EQ(doc["inbounds"], xray_inbounds);
  EXPECT_EQ(doc["dns"], xray::dns_block());
  EXPECT_EQ(doc["outbounds"][0]["streamSettings"]["tlsSettings"], R"({"serverName":"a.example.com"})"_json);
  EXPECT_EQ(doc["outbounds"][1]["StreamSettings"]["realitySettings"], R"({"shortId":"ab"})"_json);
  EXPECT_EQ(doc["routing"], xray_routing(json::object(), json::parse(hostile_xray)["routing"]["rules"]));
  EXPECT_EQ(doc["observatory"], R"({"subjectSelector":["proxy"]})"_json);
  std::vector<std::string> members;
  for (const auto& [key, value] : doc.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"api", "dns", "inbounds", "log", "observatory", "outbounds", "policy",
                                               "routing", "stats"}));
  // A "DNS" member is the core's dns too: it stays and no second one is added.
  json upper = merged(R"({"DNS":{"servers":["192.0.2.53"]}})", CoreType::Xray);
  EXPECT_FALSE(upper.contains("dns"));
  EXPECT_EQ(upper["DNS"], R"({"servers":["192.0.2.53"]})"_json);
}

// Every member planted at every depth where the table decides goes, and nothing else does: the
// planted document merges to exactly what its clean base merges to, and the base's own
// members all come through.
TEST(CustomConfigSanitising, NothingPlantedSurvivesAtAnyDepth) {
  const fs::path folder = "/run/user/planted";
  struct Case {
    CoreType core;
    bool tun;
    json base;
    json planted;
  };
  const Case cases[] = {
      {CoreType::Xray, false, planted::xray_base(), planted::xray_planted(planted::xray_base(), folder)},
      {CoreType::SingBox, false, planted::singbox_base(), planted::singbox_planted(planted::singbox_base(), folder)},
      {CoreType::SingBox, true, planted::singbox_base(), planted::singbox_planted(planted::singbox_base(), folder)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(model::display_name(c.core)) + (c.tun ? " TUN" : ""));
    const json clean = merged(c.base.dump(), c.core, c.tun);
    const json from_planted = merged(c.planted.dump(), c.core, c.tun);
    EXPECT_EQ(from_planted, clean) << json::diff(clean, from_planted).dump(2);
    // The planting reached every depth (a depth missing from the base would plant nothing).
    const auto& depths = c.core == CoreType::Xray ? planted::xray_depths : planted::singbox_depths;
    for (const auto& depth : depths) EXPECT_TRUE(c.base.contains(json::json_pointer(depth))) << depth;
    // No file of the folder is named anywhere in what reaches the core.
    EXPECT_EQ(from_planted.dump().find(folder.string()), std::string::npos);
    // And the clean document loses nothing: a connection's own members are all known.
    for (const char* member : {"log", "outbounds", "endpoints", "certificate", "transport"})
      if (c.base.contains(member)) {
        EXPECT_EQ(clean[member], c.base[member]) << member;
      }
  }
  EXPECT_EQ(merged(planted::xray_base().dump(), CoreType::Xray)["routing"],
            xray_routing(json::object(), planted::xray_base()["routing"]["rules"]));
}

// What the builders write for the program's own servers is a document a user may paste: its
// outbounds and endpoints come through the merge unchanged, but for the members the tables
// drop by name.
TEST(CustomConfigSanitising, TheBuildersOwnOutboundsComeThrough) {
  std::set<std::string> lost;
  const auto collect_lost = [&](const json& before, const json& after, const std::string& where) {
    for (const auto& change : json::diff(before, after)) {
      EXPECT_EQ(change["op"], "remove") << where << " " << change.dump();
      lost.insert(change["path"].get<std::string>().substr(change["path"].get<std::string>().rfind('/') + 1));
    }
  };
  for (const auto& server : {samples::vless_reality_vision(), samples::vless_xhttp(), samples::vless_httpupgrade(),
                             samples::vmess_ws_tls(), samples::shadowsocks(), samples::trojan_grpc(), samples::hysteria2(),
                             samples::tuic(), samples::wireguard(), samples::tun(), samples::ssh()}) {
    auto xray_doc = xray::build_config(server, 1080, 8118, {}, "proxy");
    if (xray_doc) {
      const json outbounds = (*xray_doc)["outbounds"];
      collect_lost(outbounds, merged(json{{"outbounds", outbounds}}.dump(), CoreType::Xray)["outbounds"], server.name);
    }
    for (bool tun : {false, true}) {
      auto singbox_doc = singbox::build_config(server, 1080, 8118, tun, {}, "proxy");
      if (!singbox_doc) continue;
      json own = json::object();
      for (const char* member : {"outbounds", "endpoints"})
        if (singbox_doc->contains(member)) own[member] = (*singbox_doc)[member];
      const json after = merged(own.dump(), CoreType::SingBox, tun);
      for (const auto& [member, value] : own.items()) collect_lost(value, after[member], server.name);
    }
  }
  // The builders write a key file's path for an SSH server whose link names one.
  EXPECT_EQ(lost, (std::set<std::string>{"private_key_path"}));
}

// The table: at each shape a member is named once (in Go's folding), and every member that is
// the program's or goes says why.
TEST(CustomConfigSanitising, TheTableNamesEveryMemberOnce) {
  for (CoreType core : {CoreType::Xray, CoreType::SingBox}) {
    std::set<const manager::Shape*> seen;
    std::function<void(const manager::Shape&)> check = [&](const manager::Shape& shape) {
      if (!seen.insert(&shape).second) return;
      EXPECT_FALSE(shape.name.empty());
      if (shape.also != nullptr) check(*shape.also);
      std::vector<std::string_view> names;
      for (const manager::Shape* part = &shape; part != nullptr; part = part->also) {
        for (const auto& field : part->fields) {
          for (const auto name : names) EXPECT_FALSE(manager::same_field(name, field.name)) << shape.name << ": " << name;
          names.push_back(field.name);
          EXPECT_EQ(shape.field(field.name), &field) << shape.name << ": " << field.name;
          EXPECT_TRUE(std::ranges::all_of(field.name, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
              << "names are ASCII: " << field.name;
          const bool top = part == &manager::custom_document_shape(core);
          if (field.keeping != manager::Keeping::user || top) {
            EXPECT_FALSE(field.why.empty()) << shape.name << ": " << field.name;
          }
          if (field.keeping != manager::Keeping::user) {
            EXPECT_EQ(field.below, nullptr) << field.name;
          }
          if (field.keeping == manager::Keeping::program) {
            EXPECT_TRUE(top) << "only the top has the program's: " << field.name;
          }
          if (field.below != nullptr) check(*field.below);
        }
      }
    };
    check(manager::custom_document_shape(core));
    EXPECT_EQ(seen.size(), core == CoreType::Xray ? 18u : 9u);
  }
  EXPECT_TRUE(manager::same_field("masterKeyLog", "MASTERKEYLOG"));
  EXPECT_FALSE(manager::same_field("api", "apis"));
  // Go folds the Kelvin sign onto k and the long s onto s; nothing else outside ASCII.
  EXPECT_TRUE(manager::same_field("masterKeyLog", "master\xE2\x84\xAA" "eyLog"));
  EXPECT_TRUE(manager::same_field("listen_port", "li\xC5\xBFten_port"));
  EXPECT_FALSE(manager::same_field("k", "\xcb\xaa"));
  EXPECT_FALSE(manager::same_field("a", "\xC3\x81"));
}

}  // namespace
}  // namespace vorna::core
