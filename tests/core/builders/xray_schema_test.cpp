#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/xray_config.hpp"
#include "core/xray_outbound.hpp"
#include "sample_servers.hpp"
#include "schema_walk.hpp"

// The proxy outbound of every Xray-core document, walked against what Xray-core's
// documentation says of the features v2ray 4.34 cannot check (tests/fixtures/core/schema/
// xray.json): REALITY, the Vision flow, xhttp, grpc service names and uTLS fingerprints. The
// rest of each document is loaded by the real v2ray in the acceptance test.
namespace vorna::core {
namespace {

namespace fs = std::filesystem;
using model::Protocol;
using model::Server;
using model::Transport;
using nlohmann::json;
using schema::Schema;

const Schema& xray_schema() { return Schema::fixture("xray"); }

// Xray-core refuses to load REALITY on a transport the REALITY page does not list.
std::string reality_transport_fault(const json& outbound) {
  const json& stream = outbound["streamSettings"];
  if (stream.value("security", "") != "reality") return "";
  const json& allowed = xray_schema().object("realitySettings")["transports"];
  const json network = stream.value("network", "tcp");
  return std::ranges::find(allowed, network) == allowed.end() ? "REALITY over " + network.dump() + "\n" : "";
}

std::string faults(const json& document) {
  const json& outbound = document["outbounds"][0];
  return schema::describe(xray_schema().check(outbound, "outbound", "outbounds[0]", "current").refused) +
         reality_transport_fault(outbound);
}

TEST(XraySchema, AcceptsEveryGoldenDocument) {
  int walked = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(VORNA_FIXTURES_DIR) / "core" / "xray")) {
    std::ifstream in(entry.path());
    EXPECT_EQ(faults(json::parse(in)), "") << entry.path().filename();
    ++walked;
  }
  EXPECT_GE(walked, 6);
}

// The Xray-core transports v2ray 4.34 lacks or checks differently, with every security, every
// fingerprint and both Vision flows. (h2 and quic are v2ray's to check; current Xray-core has
// removed both.)
TEST(XraySchema, GridOfTransportSecurityAndFingerprint) {
  Server vless = samples::vless_reality_vision();
  Server vmess = samples::vmess_ws_tls();
  Server trojan = samples::trojan_grpc();
  Server shadowsocks = samples::shadowsocks();
  const std::pair<Transport, std::string> transports[] = {
      {Transport::tcp, "tcp"},   {Transport::kcp, "kcp"},     {Transport::ws, "ws"},
      {Transport::grpc, "grpc"}, {Transport::xhttp, "xhttp"}, {Transport::httpupgrade, "httpupgrade"}};
  const std::vector<std::string> fingerprints = {"chrome", "firefox", "safari", "ios", "android", "edge",
                                                 "360", "qq", "random", "randomized"};
  int documents = 0, refused = 0;
  for (Server base : {vless, vmess, trojan, shadowsocks}) {
    base.grpc = model::GrpcSettings{.service_name = "my.service/Tun"};
    base.xhttp = model::XHttpSettings{.host = "x.example.com", .path = "/x", .mode = "stream-one"};
    for (const auto& [transport, transport_name] : transports) {
      for (int security = 0; security < 3; ++security) {  // none, tls, reality
        for (std::size_t f = 0; f < fingerprints.size(); f += 3) {
          Server server = base;
          server.transport = transport;
          server.tls.enabled = security > 0;
          server.tls.fingerprint = fingerprints[(f + security) % fingerprints.size()];
          server.tls.cipher_suites = {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"};
          server.tls.disable_sni = true;
          server.tls.alpn = {"h2"};
          if (security == 2)
            server.tls.reality = model::RealitySettings{.public_key = "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw",
                                                         .short_id = "6ba85179e30d4fc2"};
          else
            server.tls.reality.reset();
          if (server.protocol == Protocol::vless) server.flow = f % 2 ? "xtls-rprx-vision-udp443" : "xtls-rprx-vision";
          const std::string name = std::string(model::json_text(server.protocol)) + "/" + transport_name + "/" +
                                   std::to_string(security) + "/" + *server.tls.fingerprint;
          const auto document = xray::build_config(server, 10808, 10809, {}, "proxy");
          const bool reality_elsewhere = security == 2 && transport != Transport::tcp && transport != Transport::xhttp &&
                                         transport != Transport::grpc;
          if (reality_elsewhere) {
            ++refused;
            ASSERT_FALSE(document.has_value()) << name;
            EXPECT_EQ(document.error(), "Xray-core has no REALITY over " + transport_name +
                                            ": set the server's transport to tcp, xhttp or grpc");
            continue;
          }
          ++documents;
          ASSERT_TRUE(document.has_value()) << name << ": " << document.error();
          EXPECT_EQ(faults(*document), "") << name << "\n" << (*document)["outbounds"][0].dump(2);
        }
      }
    }
  }
  EXPECT_GT(documents, 100);
  EXPECT_GT(refused, 10);
}

// Each fault planted in an accepted document is found; keys match without regard to case, as
// Go's decoder matches them.
TEST(XraySchema, CatchesWhatTheCoreRefusesOrSkips) {
  auto built = xray::build_config(samples::vless_reality_vision(), 10808, 10809, {}, "proxy");
  ASSERT_TRUE(built.has_value());
  const json golden = *built;
  ASSERT_EQ(faults(golden), "");
  struct Plant {
    const char* name;
    json::json_pointer where;
    json value;
  };
  const Plant plants[] = {
      {"key the core skips", "/outbounds/0/streamSettings/realitySettings/allowInsecure"_json_pointer, true},
      {"unknown fingerprint", "/outbounds/0/streamSettings/realitySettings/fingerprint"_json_pointer, "hellogolang"},
      {"flow not listed", "/outbounds/0/settings/vnext/0/users/0/flow"_json_pointer, "xtls-rprx-direct"},
      {"REALITY over ws", "/outbounds/0/streamSettings/network"_json_pointer, "ws"},
      {"cipher suites as a list", "/outbounds/0/streamSettings/tlsSettings"_json_pointer,
       R"({"cipherSuites":["TLS_AES_128_GCM_SHA256"]})"_json},
      {"xhttp mode not listed", "/outbounds/0/streamSettings/xhttpSettings"_json_pointer, R"({"mode":"stream"})"_json},
      {"grpc service name kind", "/outbounds/0/streamSettings/grpcSettings"_json_pointer, R"({"serviceName":7})"_json},
  };
  for (const auto& plant : plants) {
    json document = golden;
    document[plant.where] = plant.value;
    EXPECT_NE(faults(document), "") << plant.name;
  }
  json mixed_case = golden;
  mixed_case["outbounds"][0]["streamSettings"]["xHttpSettings"] = R"({"mode":"auto","path":"/"})"_json;
  EXPECT_EQ(faults(mixed_case), "");
}

// Current Xray-core exits at start on the transports its documentation lists as removed; the
// documents keep them (v2ray 4.34 and older Xray-core still carry them), and the way out shown
// when the core exits names the release that removed each and another way to connect.
TEST(XraySchema, RemovedTransportsGetTheWayOutInWords) {
  const json& removed = xray_schema().object("streamSettings")["removed_networks"];
  ASSERT_EQ(removed.size(), 2u);
  const std::pair<Transport, std::string> transports[] = {{Transport::http, "h2"}, {Transport::quic, "quic"}};
  for (const auto& [transport, network] : transports) {
    ASSERT_TRUE(removed.contains(network)) << network;
    Server server = samples::vmess_ws_tls();
    server.transport = transport;
    const std::string hint = xray::start_hint(server);
    EXPECT_NE(hint.find("since " + removed[network]["removed"].get<std::string>()), std::string::npos) << hint;
    EXPECT_NE(hint.find("switch the core to sing-box in settings"), std::string::npos) << hint;
    const auto document = xray::build_config(server, 10808, 10809, {}, "proxy");
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ((*document)["outbounds"][0]["streamSettings"]["network"], network);
  }
  Server quic_with_options = samples::vmess_ws_tls();
  quic_with_options.transport = Transport::quic;
  quic_with_options.quic = model::QuicSettings{.header_type = "srtp", .quic_security = "none", .key = ""};
  EXPECT_EQ(xray::start_hint(quic_with_options),
            "Xray-core has had no quic transport since 24.9.30: ask the server's provider for a link with another transport");
  for (Transport kept : {Transport::tcp, Transport::ws, Transport::grpc, Transport::xhttp}) {
    Server server = samples::vmess_ws_tls();
    server.transport = kept;
    EXPECT_EQ(xray::start_hint(server), "");
  }
}

}  // namespace
}  // namespace vorna::core
