/*
 * Checks the JSON that the sing-box outbound builder makes from a server record, one protocol
 * family per test. A test starts from a sample server, changes the fields under study, and passes
 * it through the outbound helper, which expects success, or through own_keys, which also strips
 * the shared keys so that the protocol's part can be compared whole. Comparing whole objects means
 * an unexpected extra key fails just as a missing one does. The tun test calls the builder
 * directly, since there a refusal is the right answer. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/singbox_outbound.hpp"
#include "sample_servers.hpp"

namespace vorna::core {
namespace {

using model::Protocol;
using model::Server;
using model::Transport;
using nlohmann::json;

// A failed build is recorded but does not stop the test: the caller gets a JSON null. Reading null
// with a key turns it into an object holding null, so the later comparisons fail instead of
// crashing.
json outbound(const Server& server) {
  auto result = singbox::build_outbound(server);
  EXPECT_TRUE(result.has_value());
  return result.value_or(json());
}

// The protocol's own keys: the outbound without the common keys and the two blocks.
json own_keys(const Server& server) {
  json out = outbound(server);
  // Erasing a key that is absent does nothing, so the same list serves servers with and without a
  // transport or TLS. On the null left by a failed build, erase throws, which ends the test.
  for (const char* key : {"tag", "server", "server_port", "udp_fragment", "transport", "tls"}) out.erase(key);
  return out;
}

TEST(SingboxOutbound, CommonKeysTransportAndTlsForEveryProtocolButWireGuard) {
  // The transport on the protocols whose sing-box outbound carries one, TLS on those that take it.
  struct Case {
    Protocol protocol;
    Transport transport;
    bool tls;
  };
  // The protocols split three ways: the first four carry a transport and TLS, hysteria2 and tuic
  // stay on tcp but need TLS, and shadowsocks and ssh have neither. A protocol put in the wrong
  // group would be built from settings it does not take.
  const Case cases[] = {{Protocol::vless, Transport::grpc, true},     {Protocol::vmess, Transport::grpc, true},
                        {Protocol::trojan, Transport::grpc, true},    {Protocol::custom, Transport::grpc, true},
                        {Protocol::hysteria2, Transport::tcp, true},  {Protocol::tuic, Transport::tcp, true},
                        {Protocol::shadowsocks, Transport::tcp, false}, {Protocol::ssh, Transport::tcp, false}};
  for (const auto& c : cases) {
    Server server = samples::base(c.protocol, "h.example", 8443);
    server.transport = c.transport;
    server.tls.enabled = c.tls;
    json out = outbound(server);
    // On a non-const document, reading a missing key with brackets inserts it as null. That is
    // harmless for keys that must exist, but the optional blocks below need contains() first, or
    // the read itself would create them.
    EXPECT_EQ(out["tag"], "proxy");
    EXPECT_EQ(out["server"], "h.example");
    EXPECT_EQ(out["server_port"], 8443);
    EXPECT_EQ(out["udp_fragment"], true);
    if (c.transport == Transport::grpc)
      EXPECT_EQ(out["transport"], R"({"type":"grpc","service_name":""})"_json) << model::json_text(c.protocol);
    else
      EXPECT_FALSE(out.contains("transport")) << model::json_text(c.protocol);
    // Checked in both directions: the block must appear when TLS is on and be absent, not merely
    // disabled, when it is off.
    EXPECT_EQ(out.contains("tls"), c.tls) << model::json_text(c.protocol);
    if (c.tls) {
      EXPECT_EQ(out["tls"], R"({"enabled":true})"_json) << model::json_text(c.protocol);
    }
  }
  // A custom server has no type of its own.
  EXPECT_FALSE(outbound(samples::base(Protocol::custom, "custom-json", 0)).contains("type"));
}

TEST(SingboxOutbound, WireGuardIsASelectorOfTheEndpoint) {
  Server server = samples::wireguard();
  // The transport and TLS are set here only to show that they leave no trace: the full comparison
  // below would fail on either block.
  server.transport = Transport::ws;
  server.tls.enabled = true;
  EXPECT_EQ(outbound(server), R"({"type":"selector","tag":"proxy","outbounds":["wg-ep"],"default":"wg-ep"})"_json);
  // The selector refers to the endpoint by its fixed tag, so it comes out the same even when the
  // server has no WireGuard settings.
  server.wireguard_settings.reset();
  EXPECT_EQ(outbound(server)["default"], "wg-ep");
}

TEST(SingboxOutbound, SimpleProtocols) {
  struct Case {
    const char* name;
    Server server;
    json expected;
  };
  Server vless = samples::base(Protocol::vless, "a", 1);
  Server vless_flow = vless;
  vless_flow.uuid = "U";
  vless_flow.flow = "xtls-rprx-vision";
  // An empty flow counts as no flow: the key is left out, exactly as for an unset one.
  Server vless_empty_flow = vless;
  vless_empty_flow.flow = "";
  Server vmess = samples::base(Protocol::vmess, "a", 1);
  vmess.uuid = "V";
  Server vmess_alter = vmess;
  vmess_alter.alter_id = 2;
  Server ss = samples::base(Protocol::shadowsocks, "a", 1);
  Server ss_set = ss;
  // An unset method falls back to aes-256-gcm, but an empty one is a value and is written as it
  // stands. This is the opposite of the empty vless flow above.
  ss_set.method = "";
  ss_set.password = "pw";
  Server trojan = samples::base(Protocol::trojan, "a", 1);
  Server ssh_bare = samples::base(Protocol::ssh, "a", 1);
  // The ssh outbound takes nothing from the server's general password: with no ssh_settings only
  // the type is written.
  ssh_bare.password = "not read";
  Server ssh_empty_host_key = ssh_bare;
  ssh_empty_host_key.ssh_settings = model::SshSettings{};
  // A list that is present but empty differs from an unset one: it gives "host_key":[], while the
  // fields left unset give no key.
  ssh_empty_host_key.ssh_settings->host_key = std::vector<std::string>{};
  const Case cases[] = {
      {"vless bare", vless, R"({"type":"vless","uuid":"","network":"tcp","packet_encoding":"","multiplex":{}})"_json},
      {"vless flow", vless_flow,
       R"({"type":"vless","uuid":"U","flow":"xtls-rprx-vision","network":"tcp","packet_encoding":"","multiplex":{}})"_json},
      {"vless empty flow", vless_empty_flow,
       R"({"type":"vless","uuid":"","network":"tcp","packet_encoding":"","multiplex":{}})"_json},
      {"vmess", vmess, R"({"type":"vmess","uuid":"V","alter_id":0,"security":"auto"})"_json},
      {"vmess alter id", vmess_alter, R"({"type":"vmess","uuid":"V","alter_id":2,"security":"auto"})"_json},
      {"shadowsocks defaults", ss, R"({"type":"shadowsocks","method":"aes-256-gcm","password":""})"_json},
      {"shadowsocks empty method", ss_set, R"({"type":"shadowsocks","method":"","password":"pw"})"_json},
      {"trojan", trojan, R"({"type":"trojan","password":""})"_json},
      {"ssh without settings", ssh_bare, R"({"type":"ssh"})"_json},
      {"ssh empty host key list is written", ssh_empty_host_key, R"({"type":"ssh","host_key":[]})"_json},
      {"ssh", samples::ssh(),
       R"({"type":"ssh","user":"root","password":"ssh-password","private_key_path":"~/.ssh/id_ed25519",
           "host_key":["ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIB"],"host_key_algorithms":["ssh-ed25519"],
           "client_version":"SSH-2.0-OpenSSH_9.2"})"_json},
  };
  // The message after the comparison is evaluated only on failure, so the second build costs
  // nothing in a passing run.
  for (const auto& c : cases) EXPECT_EQ(own_keys(c.server), c.expected) << c.name << "\n" << own_keys(c.server).dump();
}

TEST(SingboxOutbound, Hysteria2BandwidthPacking) {
  struct Case {
    // For hysteria2 the flow field holds packed options, pieces of the form name:value separated
    // by semicolons.
    std::optional<std::string> flow;
    json expected;  // up_mbps and down_mbps only
  };
  // A bad piece is dropped alone and its neighbour is kept. Zero, negative numbers, non-numbers
  // and spaces around a name or value give no key, while a leading plus is accepted. The limit is
  // 32 unsigned bits: 4294967295 is written, and 4294967296 is dropped rather than wrapped to 0. A
  // lone downmbps piece gives nothing, yet the order of the two does not matter.
  const Case cases[] = {
      {"upmbps:100;downmbps:50", R"({"up_mbps":100,"down_mbps":50})"_json},
      {"upmbps:0;downmbps:0", json::object()},
      {"upmbps:+20;downmbps:abc", R"({"up_mbps":20})"_json},
      {"downmbps:50", json::object()},
      {"upmbps:5; downmbps:7", R"({"up_mbps":5})"_json},
      {"upmbps:4294967296;downmbps:1", R"({"down_mbps":1})"_json},
      {"upmbps:4294967295;downmbps:-1", R"({"up_mbps":4294967295})"_json},
      {"upmbps: 1;downmbps:2 ", json::object()},
      {"downmbps:8;x;upmbps:9", R"({"up_mbps":9,"down_mbps":8})"_json},
      {"upmbps:10;downmbps:20;obfs-password:abc", R"({"up_mbps":10,"down_mbps":20})"_json},
      {std::nullopt, json::object()},
  };
  for (const auto& c : cases) {
    Server server = samples::base(Protocol::hysteria2, "a", 1);
    server.tls.enabled = true;  // sing-box carries QUIC only with TLS
    server.flow = c.flow;
    json out = own_keys(server);
    json bandwidth = json::object();
    // Copying only keys that exist keeps an absent key distinct from one written as 0 or null.
    for (const char* key : {"up_mbps", "down_mbps"})
      if (out.contains(key)) bandwidth[key] = out[key];
    EXPECT_EQ(bandwidth, c.expected) << c.flow.value_or("(none)");
  }
}

// Several pieces for one key: the last valid one wins.
TEST(SingboxOutbound, Hysteria2BandwidthLastValidPieceWins) {
  Server server = samples::base(Protocol::hysteria2, "a", 1);
  server.tls.enabled = true;  // sing-box carries QUIC only with TLS
  // Traced for up: 10 is taken, 30 replaces it, and the final 0 is not valid, so 30 stays. For
  // down, abc is skipped and 40 is taken.
  server.flow = "upmbps:10;downmbps:abc;upmbps:30;downmbps:40;upmbps:0";
  json out = own_keys(server);
  EXPECT_EQ(out.value("up_mbps", json()), 30);
  EXPECT_EQ(out.value("down_mbps", json()), 40);
}

TEST(SingboxOutbound, Hysteria2Obfuscation) {
  struct Case {
    const char* name;
    std::optional<std::string> method;
    std::optional<std::string> flow;
    json expected;  // the keys other than the bandwidth
  };
  // The method decides whether there is an obfs block: unset and "none" give none, even with a
  // packed password, while an empty method still gives one. Its password is the packed one if
  // present, even when empty, and otherwise the authentication password. The text "ob;fs:pa%ss w"
  // contains the separators themselves, so packing and unpacking must bring it back unchanged.
  const Case cases[] = {
      {"no method", std::nullopt, std::nullopt, R"({"type":"hysteria2","password":"auth"})"_json},
      {"method none", "none", model::pack_hysteria2_flow(0, 0, "own"), R"({"type":"hysteria2","password":"auth"})"_json},
      {"no own obfuscation password: the authentication password", "salamander", "upmbps:1;downmbps:2",
       R"({"type":"hysteria2","password":"auth","obfs":{"type":"salamander","password":"auth"}})"_json},
      {"no flow at all", "salamander", std::nullopt,
       R"({"type":"hysteria2","password":"auth","obfs":{"type":"salamander","password":"auth"}})"_json},
      {"own obfuscation password", "salamander", model::pack_hysteria2_flow(0, 0, "ob;fs:pa%ss w"),
       R"({"type":"hysteria2","password":"auth","obfs":{"type":"salamander","password":"ob;fs:pa%ss w"}})"_json},
      {"empty own obfuscation password", "salamander", model::pack_hysteria2_flow(3, 4, ""),
       R"({"type":"hysteria2","password":"auth","obfs":{"type":"salamander","password":""}})"_json},
      {"empty method", "", std::nullopt, R"({"type":"hysteria2","password":"auth","obfs":{"type":"","password":"auth"}})"_json},
  };
  for (const auto& c : cases) {
    Server server = samples::base(Protocol::hysteria2, "a", 1);
    server.tls.enabled = true;  // sing-box carries QUIC only with TLS
    server.password = "auth";
    server.method = c.method;
    server.flow = c.flow;
    json out = own_keys(server);
    // Some cases pack speeds as well, such as 3 and 4; they are removed because the expected
    // objects leave them out.
    out.erase("up_mbps");
    out.erase("down_mbps");
    EXPECT_EQ(out, c.expected) << c.name << "\n" << out.dump();
  }
  // Without a password both passwords are the empty text.
  Server bare = samples::base(Protocol::hysteria2, "a", 1);
  bare.tls.enabled = true;  // sing-box carries QUIC only with TLS
  bare.method = "salamander";
  EXPECT_EQ(own_keys(bare), R"({"type":"hysteria2","password":"","obfs":{"type":"salamander","password":""}})"_json);
}

TEST(SingboxOutbound, TuicMethodAndOptionsPacking) {
  struct Case {
    const char* name;
    std::optional<std::string> password;
    std::optional<std::string> method;
    // For tuic the flow field holds a JSON object of options, unlike the semicolon form of
    // hysteria2.
    std::optional<std::string> flow;
    json expected;
  };
  // The method is applied first and the packed options after it. A packed new_reno replaces cubic,
  // but a packed cubic is the default and counts as unset, so bbr from the method stays. Switches
  // are written even when false if the packing names them. Text that is not a JSON object is
  // ignored as a whole, and a wrongly typed or unknown option only by itself.
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, std::nullopt, R"({"type":"tuic","uuid":""})"_json},
      {"empty password and cubic are left out", "", "cubic", std::nullopt, R"({"type":"tuic","uuid":""})"_json},
      {"method other than cubic", "pw", "bbr", std::nullopt,
       R"({"type":"tuic","uuid":"","password":"pw","congestion_control":"bbr"})"_json},
      {"empty method", std::nullopt, "", std::nullopt, R"({"type":"tuic","uuid":"","congestion_control":""})"_json},
      {"packing overrides the method; defaults never written", std::nullopt, "cubic",
       R"({"congestion_control":"new_reno","udp_relay_mode":"native","zero_rtt_handshake":false})",
       R"({"type":"tuic","uuid":"","congestion_control":"new_reno","zero_rtt_handshake":false})"_json},
      {"packing with cubic keeps the method's value", std::nullopt, "bbr", R"({"congestion_control":"cubic"})",
       R"({"type":"tuic","uuid":"","congestion_control":"bbr"})"_json},
      {"every option", std::nullopt, std::nullopt,
       model::pack_tuic_options({.congestion_control = "bbr", .udp_relay_mode = "quic", .udp_over_stream = true,
                                 .zero_rtt_handshake = true, .heartbeat = "10s \"q\"", .network = "tcp"}),
       R"({"type":"tuic","uuid":"","congestion_control":"bbr","udp_relay_mode":"quic","udp_over_stream":true,
           "zero_rtt_handshake":true,"heartbeat":"10s \"q\"","network":"tcp"})"_json},
      {"default packing adds only the false switches", std::nullopt, std::nullopt, model::pack_tuic_options({}),
       R"({"type":"tuic","uuid":"","udp_over_stream":false,"zero_rtt_handshake":false})"_json},
      {"wrong types and unknown keys ignored", std::nullopt, std::nullopt,
       R"({"udp_relay_mode":1,"udp_over_stream":"yes","heartbeat":"","network":"tcp,udp","other":true})",
       R"({"type":"tuic","uuid":""})"_json},
      {"not JSON", std::nullopt, "bbr", "{congestion_control:", R"({"type":"tuic","uuid":"","congestion_control":"bbr"})"_json},
      {"not an object", std::nullopt, std::nullopt, R"(["bbr"])", R"({"type":"tuic","uuid":""})"_json},
  };
  for (const auto& c : cases) {
    Server server = samples::base(Protocol::tuic, "a", 1);
    server.tls.enabled = true;  // sing-box carries QUIC only with TLS
    server.password = c.password;
    server.method = c.method;
    server.flow = c.flow;
    EXPECT_EQ(own_keys(server), c.expected) << c.name << "\n" << own_keys(server).dump();
  }
}

// sing-box has no tun outbound: a tun server is refused whatever its options, rather than
// written as an outbound the core rejects at start.
TEST(SingboxOutbound, TunServerIsRefused) {
  Server bare = samples::base(Protocol::tun, "127.0.0.1", 0);
  Server with_options = samples::tun();
  for (const Server& server : {bare, with_options}) {
    auto result = singbox::build_outbound(server);
    // This must be fatal, since error() may be read only from a failed result.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "sing-box has no tun outbound: a tun server cannot be connected to; turn on TUN mode in "
                              "settings and connect to a proxy server instead");
  }
}

// QUIC-based outbounds take TLS without a uTLS fingerprint; TCP-based ones keep it.
TEST(SingboxOutbound, FingerprintOnlyOverTcp) {
  for (Protocol protocol : {Protocol::hysteria2, Protocol::tuic, Protocol::vless}) {
    Server server = samples::base(protocol, "a", 1);
    server.tls.enabled = true;
    server.tls.fingerprint = "chrome";
    // The comparison works both ways: vless must have the utls block, hysteria2 and tuic must not.
    EXPECT_EQ(outbound(server)["tls"].contains("utls"), protocol == Protocol::vless) << model::json_text(protocol);
  }
  // The protocol alone does not settle it: vmess loses its fingerprint once its transport is quic.
  Server quic = samples::base(Protocol::vmess, "a", 1);
  quic.transport = Transport::quic;
  quic.tls.enabled = true;
  quic.tls.fingerprint = "chrome";
  EXPECT_EQ(outbound(quic)["tls"], R"({"enabled":true})"_json);
}

}  // namespace
}  // namespace vorna::core
