/*
 * Builds fixed model::Server values that tests pass to a configuration builder, plus one list of
 * routing rules. A sample starts from base(), which fills the identity, address, port and
 * protocol, and then sets the credentials, transport, TLS or protocol settings it needs. The
 * functions share no state and return by value, so a test can edit its copy without touching
 * another test. Expected documents repeat many of these values literally, so a change here, such
 * as the WireGuard MTU of 1280, has to be made in those tests too.
 */
#pragma once

#include <string>
#include <vector>

#include "model/packing.hpp"
#include "model/routing.hpp"
#include "model/server.hpp"

// Representative servers of every protocol, shaped as the share-link parsers store them.
namespace vorna::core::samples {

using model::Protocol;
using model::Server;
using model::Transport;

// The id and name are the same for all samples, so they cannot tell two servers apart. Fields not
// set here or by the caller keep the defaults of Server.
inline Server base(Protocol protocol, std::string address, std::uint16_t port) {
  Server server;
  server.id = "5f0c8a52-3d7e-4f55-9a61-0d1b2c3e4f50";
  server.name = "sample";
  server.address = std::move(address);
  server.port = port;
  server.protocol = protocol;
  return server;
}

inline Server vless_reality_vision() {
  Server s = base(Protocol::vless, "203.0.113.10", 443);
  s.uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
  s.flow = "xtls-rprx-vision";
  s.tls.enabled = true;
  s.tls.server_name = "www.example.com";
  // REALITY settings are added on top of tls.enabled and server_name, not in place of them. No
  // transport is assigned, so this sample also covers the default one.
  s.tls.reality = model::RealitySettings{.public_key = "Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw", .short_id = "6ba85179e30d4fc2"};
  return s;
}

inline Server vless_xhttp() {
  Server s = base(Protocol::vless, "edge.example.net", 443);
  s.uuid = "0f7c1d24-9a3b-4c5d-8e6f-1a2b3c4d5e6f";
  s.transport = Transport::xhttp;
  s.xhttp = model::XHttpSettings{.host = "cdn.example.net", .path = "/xh", .mode = "packet-up"};
  s.tls.enabled = true;
  s.tls.server_name = "edge.example.net";
  // ALPN lists are ordered by preference, so h2 comes first and http/1.1 is the fallback.
  s.tls.alpn = {"h2", "http/1.1"};
  s.tls.fingerprint = "chrome";
  return s;
}

inline Server vless_httpupgrade() {
  Server s = base(Protocol::vless, "198.51.100.7", 8080);
  s.uuid = "3c1e5a77-8b2d-4e1f-9c0a-7d6e5f4a3b2c";
  s.flow = "";
  s.transport = Transport::httpupgrade;
  // No TLS field is touched in this sample, so it shows what a builder does with the default TLS
  // settings on a port other than 443.
  s.httpupgrade = model::HttpUpgradeSettings{.host = "upgrade.example.org", .path = "/up"};
  return s;
}

inline Server vmess_ws_tls() {
  Server s = base(Protocol::vmess, "vm.example.com", 443);
  s.uuid = "a3482e88-686a-4a58-8126-99c9df64b7bf";
  s.transport = Transport::ws;
  // The path carries a query, so code that splits at the question mark gets "/ray" and "ed=2048",
  // while code that does not must keep the whole text.
  s.ws = model::WsSettings{.path = "/ray?ed=2048", .host = "vm.example.com"};
  s.tls.enabled = true;
  s.tls.server_name = "vm.example.com";
  s.tls.insecure = true;
  return s;
}

inline Server shadowsocks() {
  Server s = base(Protocol::shadowsocks, "192.0.2.44", 8388);
  s.method = "chacha20-ietf-poly1305";
  // The stored value is p@ss:word/"quoted", since the backslashes belong only to the C++ literal.
  // It holds the separators of a URI (@, : and /) and the quote that JSON has to escape, so a
  // builder that joins text by hand would damage it.
  s.password = "p@ss:word/\"quoted\"";
  return s;
}

inline Server trojan_grpc() {
  Server s = base(Protocol::trojan, "tr.example.com", 443);
  s.password = "trojan-secret";
  s.transport = Transport::grpc;
  s.grpc = model::GrpcSettings{.service_name = "gun"};
  s.tls.enabled = true;
  s.tls.server_name = "tr.example.com";
  // gRPC runs over HTTP/2, hence h2 as the single entry.
  s.tls.alpn = {"h2"};
  s.tls.fingerprint = "firefox";
  s.tls.min_version = "1.2";
  s.tls.max_version = "1.3";
  return s;
}

inline Server hysteria2() {
  Server s = base(Protocol::hysteria2, "hy.example.com", 8443);
  s.password = "auth-password";
  s.method = "salamander";
  s.flow = model::pack_hysteria2_flow(100, 50, "obfs;pass%word");
  s.tls.enabled = true;
  s.tls.server_name = "hy.example.com";
  s.tls.alpn = {"h3"};
  return s;
}

inline Server tuic() {
  Server s = base(Protocol::tuic, "tuic.example.com", 443);
  s.uuid = "7e3a9b1c-2d4f-4a6b-8c0d-1e2f3a4b5c6d";
  s.password = "tuic-password";
  // The congestion control is stored twice, here and in the packed options below. Keep both at the
  // same value, or the result depends on which one a builder reads.
  s.method = "bbr";
  s.flow = model::pack_tuic_options({.congestion_control = "bbr",
                                     .udp_relay_mode = "quic",
                                     .udp_over_stream = false,
                                     .zero_rtt_handshake = true,
                                     .heartbeat = "10s",
                                     .network = "tcp,udp"});
  s.tls.enabled = true;
  s.tls.server_name = "tuic.example.com";
  s.tls.alpn = {"h3"};
  return s;
}

inline Server wireguard() {
  // The server itself has only a constant address and port 0, because the real remote host and
  // port belong to the peers.
  Server s = base(Protocol::wireguard, std::string(model::wireguard_server_address), 0);
  model::WireGuardSettings wg;
  wg.mtu = 1280;
  wg.address = {"10.7.0.2/32", "fd00:7::2/128"};
  wg.private_key = "yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=";
  wg.peers.push_back(model::WireGuardPeer{.address = "wg.example.com",
                                          .port = 51820,
                                          .public_key = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=",
                                          .pre_shared_key = "4DbSY5kQbnOF8pPBs6zqm1wHhVgA3tY9Vj2pqgQ0Klw=",
                                          .allowed_ips = {"0.0.0.0/0", "::/0"},
                                          .persistent_keepalive_interval = 25,
                                          .reserved = std::vector<std::uint8_t>{1, 2, 3}});
  // The sparse counterpart of the first peer. The endpoint test expects the empty address and the
  // unset port, pre-shared key and keepalive to be left out, but the empty allowed_ips and
  // reserved lists to be written as [].
  wg.peers.push_back(model::WireGuardPeer{.address = "",
                                          .port = std::nullopt,
                                          .public_key = "TrMvSoP4jYQlY6RIzBgbssQqY3vxI2Pi+y71lOWWXX0=",
                                          .pre_shared_key = std::nullopt,
                                          .allowed_ips = {},
                                          .persistent_keepalive_interval = std::nullopt,
                                          .reserved = std::vector<std::uint8_t>{}});
  s.wireguard_settings = wg;
  return s;
}

inline Server tun() {
  Server s = base(Protocol::tun, "127.0.0.1", 0);
  model::TunSettings t;
  t.interface_name = "vorna0";
  t.mtu = 1500;
  t.auto_route = true;
  t.strict_route = false;
  t.inet4_address = {"172.18.0.1/30"};
  t.inet6_address = {"fdfe:dcba:9877::1/126"};
  t.route_address = {"0.0.0.0/1", "128.0.0.0/1"};
  t.inet4_route_address = {"10.0.0.0/8"};  // ignored: route_address has entries
  t.inet6_route_exclude_address = {"fc00::/7"};
  t.include_uid = {1000};
  t.include_android_user = {0, -1};
  t.platform = model::TunPlatform{.http_proxy = model::TunHttpProxy{.enabled = true,
                                                                    .server = "127.0.0.1",
                                                                    .server_port = 8888,
                                                                    .bypass_domain = std::vector<std::string>{"localhost"},
                                                                    .match_domain = std::nullopt}};
  s.tun_settings = t;
  return s;
}

inline Server ssh() {
  Server s = base(Protocol::ssh, "ssh.example.com", 22);
  // Differs from the password in ssh_settings on purpose of comparison: if "never-read" turns up
  // in a document, the builder took the wrong field.
  s.password = "never-read";
  s.ssh_settings = model::SshSettings{.user = "root",
                                      .password = "ssh-password",
                                      .private_key = std::nullopt,
                                      .private_key_path = "~/.ssh/id_ed25519",
                                      .private_key_passphrase = std::nullopt,
                                      .host_key = std::vector<std::string>{"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIB"},
                                      .host_key_algorithms = {"ssh-ed25519"},
                                      .client_version = "SSH-2.0-OpenSSH_9.2"};
  return s;
}

// Every action, a disabled rule, and a domain used exactly as stored.
inline std::vector<model::RoutingRule> rules() {
  // The disabled r2 stands between enabled rules, so leaving it out must still keep r1, r3 and r4
  // in this order. The spaces and capitals in r4 reveal any trimming or case folding.
  return {
      {.id = "r1", .domain = "example.org", .action = model::RuleAction::proxy, .enabled = true},
      {.id = "r2", .domain = "ads.example.com", .action = model::RuleAction::block, .enabled = false},
      {.id = "r3", .domain = "intranet.local", .action = model::RuleAction::direct, .enabled = true},
      {.id = "r4", .domain = " Tracker.Example ", .action = model::RuleAction::block, .enabled = true},
  };
}

}  // namespace vorna::core::samples
