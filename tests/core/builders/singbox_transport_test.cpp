#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/singbox_transport.hpp"
#include "sample_servers.hpp"

namespace vorna::core {
namespace {

using model::Protocol;
using model::Server;
using model::Transport;
using nlohmann::json;

// null stands for "no transport key".
json transport_of(const Server& server) { return singbox::transport_block(server).value_or(json()); }
json tls_of(const model::TlsSettings& tls) { return singbox::tls_block(tls).value_or(json()); }

TEST(SingboxTransport, TransportTable) {
  struct Case {
    const char* name;
    Transport transport;
    void (*fill)(Server&);
    json expected;
  };
  auto none = [](Server&) {};
  auto all_blocks = [](Server& s) {
    s.ws = model::WsSettings{.path = "/a", .host = "h.example"};
    s.grpc = model::GrpcSettings{.service_name = "svc"};
    s.kcp = model::KcpSettings{.header_type = "dtls", .seed = "seed"};
    s.quic = model::QuicSettings{.header_type = "srtp", .quic_security = "chacha20-poly1305", .key = "k"};
    s.xhttp = model::XHttpSettings{.host = "x.example", .path = "/x", .mode = "stream-up"};
    s.httpupgrade = model::HttpUpgradeSettings{.host = "u.example", .path = "/u"};
  };
  auto empty_blocks = [](Server& s) {
    s.ws = model::WsSettings{.path = "", .host = std::nullopt};
    s.kcp = model::KcpSettings{.header_type = "", .seed = std::nullopt};
    s.quic = model::QuicSettings{.header_type = "", .quic_security = "", .key = ""};
    s.xhttp = model::XHttpSettings{.host = std::nullopt, .path = "", .mode = ""};
    s.httpupgrade = model::HttpUpgradeSettings{.host = "", .path = ""};
  };
  const Case cases[] = {
      {"tcp has no transport, whatever blocks it holds", Transport::tcp, all_blocks, json()},
      {"ws absent", Transport::ws, none, R"({"type":"ws","path":"/"})"_json},
      {"ws present", Transport::ws, all_blocks, R"({"type":"ws","path":"/a","headers":{"Host":"h.example"}})"_json},
      {"ws empty path kept", Transport::ws, empty_blocks, R"({"type":"ws","path":""})"_json},
      {"grpc absent", Transport::grpc, none, R"({"type":"grpc","service_name":""})"_json},
      {"grpc present", Transport::grpc, all_blocks, R"({"type":"grpc","service_name":"svc"})"_json},
      {"http takes nothing", Transport::http, all_blocks, R"({"type":"http"})"_json},
      // kcp, xhttp and quic options are refused before the block is built (see the refusal table).
      {"quic absent: only the type", Transport::quic, none, R"({"type":"quic"})"_json},
      {"quic empty options: only the type", Transport::quic, empty_blocks, R"({"type":"quic"})"_json},
      {"httpupgrade absent", Transport::httpupgrade, none, R"({"type":"httpupgrade","path":"/"})"_json},
      {"httpupgrade present", Transport::httpupgrade, all_blocks, R"({"type":"httpupgrade","path":"/u","host":"u.example"})"_json},
      {"httpupgrade empty host kept", Transport::httpupgrade, empty_blocks, R"({"type":"httpupgrade","path":"","host":""})"_json},
  };
  for (const auto& c : cases) {
    Server server = samples::base(Protocol::vmess, "a.example", 443);
    server.transport = c.transport;
    c.fill(server);
    EXPECT_EQ(transport_of(server), c.expected) << c.name << "\n" << transport_of(server).dump();
  }
  Server ws_with_other_block = samples::base(Protocol::vmess, "a.example", 443);
  ws_with_other_block.transport = Transport::ws;
  ws_with_other_block.httpupgrade = model::HttpUpgradeSettings{.host = "u.example", .path = "/u"};
  EXPECT_EQ(transport_of(ws_with_other_block), R"({"type":"ws","path":"/"})"_json);
}

TEST(SingboxTransport, TlsTable) {
  struct Case {
    const char* name;
    void (*fill)(model::TlsSettings&);
    json expected;
  };
  const Case cases[] = {
      {"off", [](model::TlsSettings&) {}, json()},
      {"off with reality and a fingerprint",
       [](model::TlsSettings& t) {
         t.reality = model::RealitySettings{.public_key = "P", .short_id = "S"};
         t.fingerprint = "chrome";
       },
       json()},
      {"on, nothing else", [](model::TlsSettings& t) { t.enabled = true; }, R"({"enabled":true})"_json},
      {"false switches are not written, utls flag alone does nothing",
       [](model::TlsSettings& t) {
         t.enabled = true;
         t.utls_enabled = true;
       },
       R"({"enabled":true})"_json},
      {"fingerprint gives utls even with the utls flag off",
       [](model::TlsSettings& t) {
         t.enabled = true;
         t.fingerprint = "randomized";
       },
       R"({"enabled":true,"utls":{"enabled":true,"fingerprint":"randomized"}})"_json},
      {"empty server name is written",
       [](model::TlsSettings& t) {
         t.enabled = true;
         t.server_name = "";
       },
       R"({"enabled":true,"server_name":""})"_json},
      {"reality", [](model::TlsSettings& t) {
         t.enabled = true;
         t.server_name = "www.example.com";
         t.reality = model::RealitySettings{.public_key = "P", .short_id = ""};
       },
       R"({"enabled":true,"server_name":"www.example.com","reality":{"enabled":true,"public_key":"P","short_id":""}})"_json},
      {"everything",
       [](model::TlsSettings& t) {
         t.enabled = true;
         t.server_name = "sni";
         t.insecure = true;
         t.disable_sni = true;
         t.alpn = {"h2", "http/1.1"};
         t.fingerprint = "chrome";
         t.min_version = "1.2";
         t.max_version = "1.3";
         t.cipher_suites = {"TLS_AES_256_GCM_SHA384"};
         t.curve_preferences = {"X25519", "P256"};
         t.certificate = "CERT";
         t.certificate_path = "/etc/ca.pem";
         t.certificate_public_key_sha256 = {"pin="};
         t.client_certificate = "CC";
         t.client_certificate_path = "/c.pem";
         t.client_key = "CK";
         t.client_key_path = "/k.pem";
         t.reality = model::RealitySettings{.public_key = "P", .short_id = "S"};
       },
       R"({"enabled":true,"server_name":"sni","insecure":true,"disable_sni":true,"alpn":["h2","http/1.1"],
           "min_version":"1.2","max_version":"1.3","cipher_suites":["TLS_AES_256_GCM_SHA384"],
           "curve_preferences":["X25519","P256"],"certificate":"CERT","certificate_path":"/etc/ca.pem",
           "certificate_public_key_sha256":["pin="],"client_certificate":"CC","client_certificate_path":"/c.pem",
           "client_key":"CK","client_key_path":"/k.pem","utls":{"enabled":true,"fingerprint":"chrome"},
           "reality":{"enabled":true,"public_key":"P","short_id":"S"}})"_json},
  };
  for (const auto& c : cases) {
    model::TlsSettings tls;
    c.fill(tls);
    EXPECT_EQ(tls_of(tls), c.expected) << c.name << "\n" << tls_of(tls).dump();
  }
}

}  // namespace
}  // namespace vorna::core
