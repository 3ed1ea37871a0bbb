#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/xray_outbound.hpp"
#include "sample_servers.hpp"

namespace vorna::core {
namespace {

using model::Protocol;
using model::Server;
using model::Transport;
using nlohmann::json;

json outbound(const Server& server) {
  auto result = xray::build_outbound(server);
  EXPECT_TRUE(result.has_value()) << result.error();
  return result.value_or(json());
}

TEST(XrayOutbound, RefusesTheProtocolsXrayCoreDoesNotServe) {
  const std::pair<Protocol, std::string> refused[] = {
      {Protocol::hysteria2, "Hysteria2 protocol is not supported by Xray-core, use Sing-box instead"},
      {Protocol::tuic, "TUIC protocol is not supported by Xray-core, use Sing-box instead"},
      {Protocol::ssh, "SSH protocol is not supported by Xray-core, use Sing-box instead"},
      {Protocol::wireguard, "WireGuard protocol is not supported by Xray-core, use Sing-box instead"},
      {Protocol::tun, "TUN interface is not supported by Xray-core, use Sing-box instead"},
  };
  for (const auto& [protocol, message] : refused) {
    Server server = samples::base(protocol, "example.com", 443);
    server.transport = Transport::ws;  // refused before any transport is looked at
    auto result = xray::build_outbound(server);
    ASSERT_FALSE(result.has_value()) << model::json_text(protocol);
    EXPECT_EQ(result.error(), message);
  }
  EXPECT_FALSE(xray::build_outbound(samples::base(Protocol::custom, "custom-json", 0)).has_value());
}

TEST(XrayOutbound, ProtocolEntries) {
  struct Case {
    const char* name;
    Server server;
    json settings;
  };
  Server vless_flow = samples::base(Protocol::vless, "a.example", 1);
  vless_flow.uuid = "U";
  vless_flow.flow = "xtls-rprx-vision";
  Server vless_empty_flow = samples::base(Protocol::vless, "a.example", 1);
  vless_empty_flow.flow = "";
  Server vmess = samples::base(Protocol::vmess, "b.example", 2);
  vmess.uuid = "V";
  Server vmess_alter = vmess;
  vmess_alter.alter_id = 64;
  Server ss = samples::base(Protocol::shadowsocks, "c.example", 3);
  Server ss_empty_method = ss;
  ss_empty_method.method = "";
  ss_empty_method.password = "pw";
  Server trojan = samples::base(Protocol::trojan, "d.example", 4);
  trojan.password = "T";

  const Case cases[] = {
      {"vless with flow", vless_flow,
       R"({"vnext":[{"address":"a.example","port":1,"users":[{"id":"U","encryption":"none","flow":"xtls-rprx-vision"}]}]})"_json},
      {"vless, empty flow, no uuid", vless_empty_flow,
       R"({"vnext":[{"address":"a.example","port":1,"users":[{"id":"","encryption":"none"}]}]})"_json},
      {"vmess without alter id", vmess,
       R"({"vnext":[{"address":"b.example","port":2,"users":[{"id":"V","alterId":0,"security":"auto"}]}]})"_json},
      {"vmess with alter id", vmess_alter,
       R"({"vnext":[{"address":"b.example","port":2,"users":[{"id":"V","alterId":64,"security":"auto"}]}]})"_json},
      {"shadowsocks defaults", ss,
       R"({"servers":[{"address":"c.example","port":3,"method":"aes-256-gcm","password":""}]})"_json},
      {"shadowsocks empty method stays empty", ss_empty_method,
       R"({"servers":[{"address":"c.example","port":3,"method":"","password":"pw"}]})"_json},
      {"trojan", trojan, R"({"servers":[{"address":"d.example","port":4,"password":"T"}]})"_json},
  };
  for (const auto& c : cases) {
    json out = outbound(c.server);
    EXPECT_EQ(out["settings"], c.settings) << c.name << "\n" << out["settings"].dump();
    EXPECT_EQ(out["tag"], "proxy") << c.name;
    EXPECT_EQ(out["protocol"], model::json_text(c.server.protocol)) << c.name;
    EXPECT_EQ(out.size(), 4u) << c.name;
  }
}

// Every transport with its own block absent, present, and with only another transport's
// block present (which is ignored).
TEST(XrayOutbound, TransportTable) {
  struct Case {
    const char* name;
    Transport transport;
    void (*fill)(Server&);
    json stream;
  };
  auto none = [](Server&) {};
  auto all_blocks = [](Server& s) {
    s.ws = model::WsSettings{.path = "/w", .host = "w.example"};
    s.grpc = model::GrpcSettings{.service_name = "svc"};
    s.kcp = model::KcpSettings{.header_type = "wechat-video", .seed = "seed"};
    s.quic = model::QuicSettings{.header_type = "srtp", .quic_security = "aes-128-gcm", .key = "k"};
    s.xhttp = model::XHttpSettings{.host = "x.example", .path = "/x", .mode = "stream-one"};
    s.httpupgrade = model::HttpUpgradeSettings{.host = "u.example", .path = "/u"};
  };
  auto empty_blocks = [](Server& s) {
    s.ws = model::WsSettings{.path = "", .host = std::nullopt};
    s.kcp = model::KcpSettings{.header_type = "", .seed = std::nullopt};
    s.xhttp = model::XHttpSettings{.host = std::nullopt, .path = "", .mode = ""};
    s.httpupgrade = model::HttpUpgradeSettings{.host = std::nullopt, .path = ""};
    s.grpc = model::GrpcSettings{.service_name = ""};
  };
  const Case cases[] = {
      {"tcp", Transport::tcp, all_blocks, R"({"network":"tcp","security":"none"})"_json},
      {"kcp absent", Transport::kcp, none, R"({"network":"kcp","kcpSettings":{"header":{"type":"none"}},"security":"none"})"_json},
      {"kcp present", Transport::kcp, all_blocks,
       R"({"network":"kcp","kcpSettings":{"header":{"type":"wechat-video"},"seed":"seed"},"security":"none"})"_json},
      {"kcp empty", Transport::kcp, empty_blocks, R"({"network":"kcp","kcpSettings":{"header":{"type":""}},"security":"none"})"_json},
      {"ws absent", Transport::ws, none, R"({"network":"ws","wsSettings":{"path":"/"},"security":"none"})"_json},
      {"ws present", Transport::ws, all_blocks,
       R"({"network":"ws","wsSettings":{"path":"/w","headers":{"Host":"w.example"}},"security":"none"})"_json},
      {"ws without host", Transport::ws, empty_blocks, R"({"network":"ws","wsSettings":{"path":""},"security":"none"})"_json},
      {"grpc absent", Transport::grpc, none, R"({"network":"grpc","grpcSettings":{"serviceName":""},"security":"none"})"_json},
      {"grpc present", Transport::grpc, all_blocks, R"({"network":"grpc","grpcSettings":{"serviceName":"svc"},"security":"none"})"_json},
      {"http is h2, nothing else", Transport::http, all_blocks, R"({"network":"h2","security":"none"})"_json},
      {"quic absent", Transport::quic, none,
       R"({"network":"quic","quicSettings":{"header":{"type":"none"},"security":"none","key":""},"security":"none"})"_json},
      {"quic present", Transport::quic, all_blocks,
       R"({"network":"quic","quicSettings":{"header":{"type":"srtp"},"security":"aes-128-gcm","key":"k"},"security":"none"})"_json},
      {"xhttp absent", Transport::xhttp, none, R"({"network":"xhttp","xHttpSettings":{"path":"/","mode":"auto"},"security":"none"})"_json},
      {"xhttp present", Transport::xhttp, all_blocks,
       R"({"network":"xhttp","xHttpSettings":{"path":"/x","mode":"stream-one","host":"x.example"},"security":"none"})"_json},
      {"xhttp empty", Transport::xhttp, empty_blocks, R"({"network":"xhttp","xHttpSettings":{"path":"","mode":""},"security":"none"})"_json},
      {"httpupgrade absent", Transport::httpupgrade, none,
       R"({"network":"httpupgrade","httpUpgradeSettings":{"path":"/"},"security":"none"})"_json},
      {"httpupgrade present", Transport::httpupgrade, all_blocks,
       R"({"network":"httpupgrade","httpUpgradeSettings":{"path":"/u","host":"u.example"},"security":"none"})"_json},
  };
  for (const auto& c : cases) {
    Server server = samples::base(Protocol::vless, "a.example", 443);
    server.transport = c.transport;
    c.fill(server);
    EXPECT_EQ(outbound(server)["streamSettings"], c.stream) << c.name << "\n" << outbound(server)["streamSettings"].dump();
  }
  // Another transport's block does not stand in for the server's own.
  Server ws_only_grpc_block = samples::base(Protocol::vless, "a.example", 443);
  ws_only_grpc_block.transport = Transport::ws;
  ws_only_grpc_block.grpc = model::GrpcSettings{.service_name = "svc"};
  EXPECT_EQ(outbound(ws_only_grpc_block)["streamSettings"]["wsSettings"], R"({"path":"/"})"_json);
}

TEST(XrayOutbound, SecurityTable) {
  struct Case {
    const char* name;
    void (*fill)(model::TlsSettings&);
    json expected;  // streamSettings without network
  };
  const Case cases[] = {
      {"off", [](model::TlsSettings&) {}, R"({"security":"none"})"_json},
      {"off with reality and options",
       [](model::TlsSettings& t) {
         t.reality = model::RealitySettings{.public_key = "P", .short_id = "S"};
         t.server_name = "sni";
       },
       R"({"security":"none"})"_json},
      {"tls, nothing set", [](model::TlsSettings& t) { t.enabled = true; }, R"({"security":"tls","tlsSettings":{}})"_json},
      {"tls, false switches and utls flag not written",
       [](model::TlsSettings& t) {
         t.enabled = true;
         t.utls_enabled = true;
         t.curve_preferences = {"X25519"};
         t.certificate = "PEM";
       },
       R"({"security":"tls","tlsSettings":{}})"_json},
      {"tls, empty server name is written",
       [](model::TlsSettings& t) {
         t.enabled = true;
         t.server_name = "";
       },
       R"({"security":"tls","tlsSettings":{"serverName":""}})"_json},
      {"tls, everything",
       [](model::TlsSettings& t) {
         t.enabled = true;
         t.server_name = "sni.example";
         t.insecure = true;
         t.disable_sni = true;
         t.alpn = {"h2", "http/1.1"};
         t.fingerprint = "safari";
         t.min_version = "1.2";
         t.max_version = "1.3";
         t.cipher_suites = {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"};
       },
       // No key for disable_sni (Xray-core has none); the suites as one ':'-separated text.
       R"({"security":"tls","tlsSettings":{"serverName":"sni.example","allowInsecure":true,
           "alpn":["h2","http/1.1"],"fingerprint":"safari","minVersion":"1.2","maxVersion":"1.3",
           "cipherSuites":"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256:TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"}})"_json},
      {"reality, fingerprint defaults to chrome",
       [](model::TlsSettings& t) {
         t.enabled = true;
         t.reality = model::RealitySettings{.public_key = "P", .short_id = ""};
       },
       R"({"security":"reality","realitySettings":{"publicKey":"P","shortId":"","fingerprint":"chrome"}})"_json},
      {"reality, everything it takes and nothing else",
       [](model::TlsSettings& t) {
         t.enabled = true;
         t.reality = model::RealitySettings{.public_key = "P", .short_id = "S"};
         t.server_name = "sni.example";
         t.insecure = true;
         t.alpn = {"h2"};
         t.fingerprint = "ios";
         t.disable_sni = true;
         t.min_version = "1.3";
         t.max_version = "1.3";
         t.cipher_suites = {"X"};
       },
       R"({"security":"reality","realitySettings":{"publicKey":"P","shortId":"S","fingerprint":"ios",
           "serverName":"sni.example"}})"_json},
  };
  for (const auto& c : cases) {
    Server server = samples::base(Protocol::trojan, "a.example", 443);
    c.fill(server.tls);
    json stream = outbound(server)["streamSettings"];
    stream.erase("network");
    EXPECT_EQ(stream, c.expected) << c.name << "\n" << stream.dump();
  }
}

// Xray-core loads REALITY only over raw TCP, XHTTP and gRPC; on another transport the server is
// refused with the transports that work.
TEST(XrayOutbound, RealityOnlyOverTcpXhttpAndGrpc) {
  const std::pair<Transport, const char*> cases[] = {
      {Transport::tcp, nullptr},  {Transport::xhttp, nullptr}, {Transport::grpc, nullptr},
      {Transport::ws, "ws"},      {Transport::kcp, "kcp"},     {Transport::http, "h2"},
      {Transport::quic, "quic"},  {Transport::httpupgrade, "httpupgrade"}};
  for (const auto& [transport, refused_name] : cases) {
    Server server = samples::vless_reality_vision();
    server.transport = transport;
    auto result = xray::build_outbound(server);
    if (!refused_name) {
      EXPECT_TRUE(result.has_value()) << model::json_text(transport);
      continue;
    }
    ASSERT_FALSE(result.has_value()) << model::json_text(transport);
    EXPECT_EQ(result.error(), std::string("Xray-core has no REALITY over ") + refused_name +
                                  ": set the server's transport to tcp, xhttp or grpc");
    server.tls.reality.reset();  // plain TLS over the same transport is fine
    EXPECT_TRUE(xray::build_outbound(server).has_value()) << model::json_text(transport);
  }
}

}  // namespace
}  // namespace vorna::core
