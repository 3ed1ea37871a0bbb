#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/custom_config.hpp"
#include "core/singbox_config.hpp"
#include "core/singbox_refusal.hpp"
#include "sample_servers.hpp"
#include "schema_walk.hpp"

// Every sing-box document the builders and the custom merge write, walked against the
// option schema taken from sing-box's documentation (tests/fixtures/core/schema/singbox.json)
// for every version from the oldest to the newest it describes. sing-box exits on an unknown
// field, so a document that fails here is a connection that can never work.
namespace vorna::core {
namespace {

namespace fs = std::filesystem;
using model::Protocol;
using model::Server;
using model::Transport;
using nlohmann::json;
using schema::Schema;

const Schema& singbox_schema() { return Schema::fixture("singbox"); }

// Deprecations we keep on purpose: the TUN stack option is deprecated from 1.15.0 (removed in
// 1.17.0), but leaving it out would change the stack of every version before 1.15.0.
bool tolerated(const schema::Finding& finding) { return finding.path.ends_with(".stack"); }

// A refusal or an intolerable deprecation, for one document at every version, as one text.
std::string faults(const json& document) {
  std::string text;
  for (const auto& version : singbox_schema().versions()) {
    const auto report = singbox_schema().check(document, version);
    std::vector<schema::Finding> deprecated;
    std::ranges::copy_if(report.deprecated, std::back_inserter(deprecated), [](const auto& f) { return !tolerated(f); });
    if (!report.refused.empty()) text += version + " refuses:\n" + schema::describe(report.refused);
    if (!deprecated.empty()) text += version + " warns:\n" + schema::describe(deprecated);
  }
  return text;
}

json read_json(const fs::path& path) {
  std::ifstream in(path);
  return json::parse(in);
}

TEST(SingboxSchema, AcceptsEveryGoldenDocument) {
  int walked = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(VORNA_FIXTURES_DIR) / "core" / "singbox")) {
    EXPECT_EQ(faults(read_json(entry.path())), "") << entry.path().filename();
    ++walked;
  }
  EXPECT_GE(walked, 18);
}

TEST(SingboxSchema, AcceptsWhatTheCustomMergeWrites) {
  const auto rules = samples::rules();
  const std::string user = R"({"outbounds":[{"type":"direct","tag":"direct"}],"inbounds":[{"type":"mixed"}]})";
  for (bool tun : {false, true}) {
    auto merged = manager::merge_custom_config(user, model::CoreType::SingBox, 10808, 10809, tun, rules, "direct");
    ASSERT_TRUE(merged.has_value()) << merged.error();
    EXPECT_EQ(faults(*merged), "") << (tun ? "tun" : "proxy");
  }
}

// The server of every protocol with the settings blocks of every transport present, so each
// transport writes its options.
Server with_records(Server server) {
  server.ws = model::WsSettings{.path = "/ws", .host = "cdn.example.com"};
  server.grpc = model::GrpcSettings{.service_name = "gun"};
  server.kcp = model::KcpSettings{.header_type = "none", .seed = "seed"};
  server.quic = model::QuicSettings{.header_type = "none", .quic_security = "none", .key = ""};
  server.xhttp = model::XHttpSettings{.host = "x.example.com", .path = "/x", .mode = "auto"};
  server.httpupgrade = model::HttpUpgradeSettings{.host = "up.example.com", .path = "/up"};
  return server;
}

std::vector<std::pair<std::string, Server>> grid_protocols() {
  return {{"vless", samples::vless_reality_vision()}, {"vmess", samples::vmess_ws_tls()},
          {"shadowsocks", samples::shadowsocks()},   {"trojan", samples::trojan_grpc()},
          {"hysteria2", samples::hysteria2()},       {"tuic", samples::tuic()},
          {"ssh", samples::ssh()},                   {"wireguard", samples::wireguard()},
          {"tun", samples::tun()}};
}

enum class Security { off, tls, utls, reality };

struct Variant {
  std::string transport_name;
  Transport transport;
  bool quic_options = false;
};

const Variant grid_transports[] = {
    {"tcp", Transport::tcp},   {"kcp", Transport::kcp},   {"ws", Transport::ws},
    {"grpc", Transport::grpc}, {"http", Transport::http}, {"quic", Transport::quic},
    {"quic", Transport::quic, true}, {"xhttp", Transport::xhttp}, {"httpupgrade", Transport::httpupgrade}};

void set_security(Server& server, Security security) {
  const auto reality = server.tls.reality;
  server.tls = model::TlsSettings{};
  if (security == Security::off) return;
  server.tls.enabled = true;
  server.tls.server_name = "sni.example.com";
  server.tls.alpn = {"h2"};
  server.tls.insecure = true;
  server.tls.min_version = "1.2";
  server.tls.max_version = "1.3";
  server.tls.cipher_suites = {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"};
  if (security == Security::utls || security == Security::reality) server.tls.fingerprint = "chrome";
  if (security == Security::reality)
    server.tls.reality = reality.value_or(model::RealitySettings{.public_key = "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0",
                                                                 .short_id = "0123456789abcdef"});
}

// What sing-box cannot carry, first match wins; an empty protocol or transport matches any.
// This is the table the builder must answer with, written out on its own.
struct Refusal {
  std::optional<Protocol> protocol;
  std::optional<Transport> transport;
  bool quic_options = false;  // only quic with a header type, security or key
  bool tls = false;           // only with TLS on
  bool reality = false;       // only with REALITY on
  std::string text;
  bool no_tls = false;        // only with TLS off
};

const std::string to_xray = "switch the core to Xray-core in settings";

std::vector<Refusal> refusal_table() {
  std::vector<Refusal> table;
  table.push_back({Protocol::tun, {}, false, false, false,
                   "sing-box has no tun outbound: a tun server cannot be connected to; turn on TUN mode in settings and "
                   "connect to a proxy server instead"});
  table.push_back({Protocol::wireguard, {}, false, false, false, ""});  // transport and TLS are not read
  const std::pair<Protocol, std::string> without_transport[] = {{Protocol::shadowsocks, to_xray},
                                                                {Protocol::hysteria2, "set the server's transport to tcp"},
                                                                {Protocol::tuic, "set the server's transport to tcp"},
                                                                {Protocol::ssh, "set the server's transport to tcp"}};
  for (const auto& [protocol, way_out] : without_transport)
    for (const auto& variant : grid_transports)
      if (variant.transport != Transport::tcp)
        table.push_back({protocol, variant.transport, false, false, false,
                         "sing-box's " + std::string(model::json_text(protocol)) + " outbound has no " +
                             variant.transport_name + " transport: " + way_out});
  table.push_back({{}, Transport::kcp, false, false, false, "sing-box has no kcp transport: " + to_xray});
  table.push_back({{}, Transport::xhttp, false, false, false, "sing-box has no xhttp transport: " + to_xray});
  table.push_back({{}, Transport::quic, true, false, false,
                   "sing-box's quic transport takes no header type, security or key, and Xray-core has had no quic "
                   "transport since 24.9.30: ask the server's provider for a link without them"});
  table.push_back({Protocol::shadowsocks, {}, false, true, false, "sing-box's shadowsocks outbound has no TLS: " + to_xray});
  table.push_back({Protocol::ssh, {}, false, true, false, "sing-box's ssh outbound has no TLS: turn TLS off for this server"});
  const std::string no_reality = "sing-box has no REALITY over QUIC: turn REALITY off for this server";
  table.push_back({Protocol::hysteria2, {}, false, true, true, no_reality});
  table.push_back({Protocol::tuic, {}, false, true, true, no_reality});
  table.push_back({{}, Transport::quic, false, true, true, no_reality});
  // The QUIC-based outbounds: "tls" is Required on their pages.
  table.push_back({Protocol::hysteria2, {}, false, false, false,
                   "sing-box's hysteria2 outbound needs TLS: turn TLS on for this server", true});
  table.push_back({Protocol::tuic, {}, false, false, false, "sing-box's tuic outbound needs TLS: turn TLS on for this server",
                   true});
  return table;
}

std::optional<std::string> expected_refusal(const Server& server, const Variant& variant) {
  for (const auto& row : refusal_table()) {
    if (row.protocol && *row.protocol != server.protocol) continue;
    if (row.transport && *row.transport != server.transport) continue;
    if (row.quic_options && !variant.quic_options) continue;
    if (row.tls && !server.tls.enabled) continue;
    if (row.reality && !server.tls.reality) continue;
    if (row.no_tls && server.tls.enabled) continue;
    if (row.text.empty()) return std::nullopt;
    return row.text;
  }
  return std::nullopt;
}

// sing-box's TLS over QUIC takes only ECH ("Only ECH is supported in QUIC", TLS page): no uTLS
// and no REALITY in hysteria2, tuic and the quic transport. The schema cannot say this, as it
// depends on a neighbouring key.
std::string quic_tls_faults(const json& document) {
  const json& proxy = document["outbounds"][0];
  const bool quic = proxy.value("type", "") == "hysteria2" || proxy.value("type", "") == "tuic" ||
                    (proxy.contains("transport") && proxy["transport"].value("type", "") == "quic");
  if (!quic || !proxy.contains("tls")) return "";
  std::string text;
  for (const char* key : {"utls", "reality"})
    if (proxy["tls"].contains(key)) text += std::string("QUIC with tls.") + key + "\n";
  return text;
}

TEST(SingboxSchema, GridOfProtocolTransportSecurityAndMode) {
  const auto rules = samples::rules();
  int documents = 0, refused = 0;
  for (const auto& [protocol_name, base] : grid_protocols()) {
    for (const auto& variant : grid_transports) {
      for (Security security : {Security::off, Security::tls, Security::utls, Security::reality}) {
        Server server = with_records(base);
        server.transport = variant.transport;
        if (variant.quic_options) server.quic = model::QuicSettings{.header_type = "srtp", .quic_security = "aes-128-gcm", .key = "k"};
        set_security(server, security);
        for (bool tun : {false, true}) {
          const std::string name = protocol_name + "/" + variant.transport_name + (variant.quic_options ? "+options" : "") +
                                   "/security " + std::to_string(static_cast<int>(security)) + (tun ? "/tun" : "/proxy");
          const auto expected = expected_refusal(server, variant);
          const auto document = singbox::build_config(server, 10808, 10809, tun, rules, tun ? "direct" : "proxy");
          if (expected) {
            ++refused;
            EXPECT_FALSE(document.has_value()) << name << " should be refused";
            if (!document) {
              EXPECT_EQ(document.error(), *expected) << name;
            }
            continue;
          }
          ++documents;
          ASSERT_TRUE(document.has_value()) << name << ": " << document.error();
          EXPECT_EQ(faults(*document) + quic_tls_faults(*document), "") << name;
        }
      }
    }
  }
  EXPECT_GT(documents, 100);
  EXPECT_GT(refused, 100);
}

// A field with no older form, written only when the server sets it: the TLS options sing-box
// gained in 1.13.0 (curve preferences, client certificates, public key pins) are written in the
// newest form, which 1.12 does not take.
TEST(SingboxSchema, TlsOptionsOf113AreLeftOutOf112Only) {
  Server server = samples::trojan_grpc();
  server.tls.curve_preferences = {"X25519"};
  server.tls.certificate_public_key_sha256 = {"47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="};
  server.tls.client_certificate_path = "/etc/vorna/client.pem";
  server.tls.client_key_path = "/etc/vorna/client.key";
  const auto document = singbox::build_config(server, 10808, 10809, false, {}, "proxy");
  ASSERT_TRUE(document.has_value());
  std::set<std::string> refused_112;
  for (const auto& finding : singbox_schema().check(*document, "1.12.0").refused) refused_112.insert(finding.path);
  EXPECT_EQ(refused_112, (std::set<std::string>{"outbounds[0].tls.curve_preferences",
                                                  "outbounds[0].tls.certificate_public_key_sha256",
                                                  "outbounds[0].tls.client_certificate_path",
                                                  "outbounds[0].tls.client_key_path"}));
  for (const char* version : {"1.13.0", "1.14.0", "1.15.0"})
    EXPECT_EQ(schema::describe(singbox_schema().check(*document, version).refused), "") << version;
}

// The walk catches what it is meant to: each fault planted in an accepted golden document.
TEST(SingboxSchema, CatchesWhatTheCoreRefuses) {
  const json golden = read_json(fs::path(VORNA_FIXTURES_DIR) / "core" / "singbox" / "vmess-ws-tls-tun.json");
  ASSERT_EQ(faults(golden), "");
  struct Plant {
    const char* name;
    json::json_pointer where;
    json value;
    std::string path;  // the finding expected at every version unless `from` is set
    std::string from = "";
  };
  const Plant plants[] = {
      {"unknown field", "/outbounds/0/transport/header_type"_json_pointer, "none", "outbounds[0].transport.header_type"},
      {"wrong kind", "/inbounds/0/listen_port"_json_pointer, "10808", "inbounds[0].listen_port"},
      {"unknown transport", "/outbounds/0/transport/type"_json_pointer, "kcp", "outbounds[0].transport.type"},
      {"no tun outbound", "/outbounds/1/type"_json_pointer, "tun", "outbounds[1].type"},
      {"value not listed", "/outbounds/0/security"_json_pointer, "auto-ish", "outbounds[0].security"},
      {"removed in 1.13", "/inbounds/2/gso"_json_pointer, true, "inbounds[2].gso", "1.13.0"},
      {"array item kind", "/route/rules/2/port/0"_json_pointer, "135", "route.rules[2].port[0]"},
  };
  for (const auto& plant : plants) {
    json document = golden;
    document[plant.where] = plant.value;
    for (const auto& version : singbox_schema().versions()) {
      const auto report = singbox_schema().check(document, version);
      const bool expected = plant.from.empty() || !(version < std::string(plant.from));
      const bool found = std::ranges::any_of(report.refused, [&](const auto& f) { return f.path == plant.path; });
      EXPECT_EQ(found, expected) << plant.name << " at " << version << "\n" << schema::describe(report.refused);
    }
  }
  // Deprecated but still taken: a warning, not a refusal.
  json cached = golden;
  cached["dns"]["independent_cache"] = true;
  const auto paths = [](const std::vector<schema::Finding>& findings) {
    std::set<std::string> set;
    for (const auto& finding : findings) set.insert(finding.path);
    return set;
  };
  const auto at_113 = singbox_schema().check(cached, "1.13.0");
  const auto at_114 = singbox_schema().check(cached, "1.14.0");
  const auto at_115 = singbox_schema().check(cached, "1.15.0");
  EXPECT_TRUE(at_113.deprecated.empty());
  EXPECT_TRUE(at_114.refused.empty());
  EXPECT_EQ(paths(at_114.deprecated), std::set<std::string>{"dns.independent_cache"});
  EXPECT_EQ(paths(at_115.deprecated), (std::set<std::string>{"dns.independent_cache", "inbounds[2].stack"}));
  EXPECT_NE(faults(cached), "");
}

// The VLESS flows and uTLS fingerprints sing-box's pages list are the ones it takes: every other
// value (Xray-core's own among them) is refused by the builder, naming the way out, and every
// listed one gives a document the schema accepts.
TEST(SingboxSchema, FlowsAndFingerprintsOutsideTheListsAreRefused) {
  const json& flows = singbox_schema().object("outbound.vless")["fields"]["flow"]["values"];
  const json& fingerprints = singbox_schema().object("tls.utls")["fields"]["fingerprint"]["values"];
  const auto listed = [](const json& values, const std::string& value) {
    return std::ranges::find(values, json(value)) != values.end();
  };
  struct Case {
    std::string flow, fingerprint, refusal;
  };
  const std::string to_fingerprints =
      "set the server's fingerprint to one of chrome, firefox, edge, safari, 360, qq, ios, android, random, randomized";
  std::vector<Case> cases = {
      {"xtls-rprx-vision-udp443", "chrome", "sing-box's vless outbound has no flow xtls-rprx-vision-udp443: " + to_xray},
      {"xtls-rprx-direct", "chrome",
       "sing-box's vless outbound has no flow xtls-rprx-direct: set the server's flow to xtls-rprx-vision or none"},
      {"", "randomizednoalpn", "sing-box has no uTLS fingerprint randomizednoalpn: " + to_xray},
      {"", "unsafe", "sing-box has no uTLS fingerprint unsafe: " + to_xray},
      {"xtls-rprx-vision", "hellochrome_100", "sing-box has no uTLS fingerprint hellochrome_100: " + to_fingerprints},
  };
  for (const auto& fingerprint : fingerprints)
    if (!fingerprint.get<std::string>().empty()) cases.push_back({"xtls-rprx-vision", fingerprint, ""});
  cases.push_back({"", "chrome", ""});
  for (const auto& c : cases) {
    Server server = samples::vless_reality_vision();
    server.flow = c.flow;
    server.tls.fingerprint = c.fingerprint;
    const auto document = singbox::build_config(server, 10808, 10809, false, {}, "proxy");
    const bool schema_takes = (c.flow.empty() || listed(flows, c.flow)) && listed(fingerprints, c.fingerprint);
    EXPECT_EQ(!document.has_value(), !schema_takes) << c.flow << " " << c.fingerprint;
    if (document) {
      EXPECT_EQ(faults(*document), "") << c.flow << " " << c.fingerprint;
    } else {
      EXPECT_EQ(document.error(), c.refusal);
    }
  }
  // Over QUIC the fingerprint is not written, so it is no reason to refuse.
  Server hysteria = samples::hysteria2();
  hysteria.tls.fingerprint = "unsafe";
  EXPECT_TRUE(singbox::build_config(hysteria, 10808, 10809, false, {}, "proxy").has_value());
}

// The schema's "required": a QUIC-based outbound without "tls" is what sing-box refuses.
TEST(SingboxSchema, QuicOutboundsWithoutTlsAreWhatTheSchemaRefuses) {
  for (Server server : {samples::hysteria2(), samples::tuic()}) {
    auto document = singbox::build_config(server, 10808, 10809, false, {}, "proxy");
    ASSERT_TRUE(document.has_value());
    (*document)["outbounds"][0].erase("tls");
    const auto refused = singbox_schema().check(*document, "1.12.0").refused;
    EXPECT_TRUE(std::ranges::any_of(refused, [](const auto& f) { return f.path == "outbounds[0].tls"; }))
        << schema::describe(refused);
  }
}

// What only 1.13.0 takes is written as the server asks, and named in the way out shown when the
// core exits at start; a document without such options gets no hint.
TEST(SingboxSchema, TheStartHintNamesTheOptionsThatNeed113) {
  Server server = samples::trojan_grpc();
  EXPECT_EQ(singbox::start_hint(server), "");
  server.tls.curve_preferences = {"X25519"};
  server.tls.client_key_path = "/etc/vorna/client.key";
  EXPECT_EQ(singbox::start_hint(server),
            "sing-box takes the server's TLS options curve_preferences, client_key_path only from version 1.13.0: if "
            "yours is older, update sing-box");
  const auto document = singbox::build_config(server, 10808, 10809, false, {}, "proxy");
  ASSERT_TRUE(document.has_value());
  for (const auto& finding : singbox_schema().check(*document, "1.12.0").refused)
    EXPECT_NE(singbox::start_hint(server).find(finding.path.substr(finding.path.rfind('.') + 1)), std::string::npos)
        << finding.path;
  server.tls.enabled = false;
  EXPECT_EQ(singbox::start_hint(server), "");
}

}  // namespace
}  // namespace vorna::core
