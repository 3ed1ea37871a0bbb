#include "sample_state.hpp"

#include <string>

namespace vorna::model::testing {
namespace {

std::string hex_id(std::size_t n, unsigned salt) {
  // Deterministic ids in the 36-character layout.
  constexpr std::string_view digits = "0123456789abcdef";
  std::string id;
  unsigned long long x = (static_cast<unsigned long long>(n) + 1) * 0x9E3779B97F4A7C15ULL ^ salt;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    id += digits[(x >> ((i % 16) * 4)) & 0xF];
    if (i == 15) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
  }
  return id;
}

TlsSettings tls_for(std::size_t n) {
  TlsSettings tls;
  if (n % 3 == 0) return tls;
  tls.enabled = true;
  tls.server_name = "sni" + std::to_string(n) + ".example.com";
  tls.insecure = n % 7 == 0;
  tls.alpn = {"h2", "http/1.1"};
  tls.fingerprint = "chrome";
  if (n % 3 == 1) tls.reality = RealitySettings{"pk" + std::to_string(n * 31), "ab" + std::to_string(n % 97)};
  if (n % 11 == 0) {
    tls.min_version = "1.2";
    tls.cipher_suites = {"TLS_AES_128_GCM_SHA256"};
    tls.certificate = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----";
  }
  tls.utls_enabled = n % 2 == 0;
  return tls;
}

Server server_for(std::size_t n, const std::string& subscription_id) {
  Server s;
  s.id = hex_id(n, 1);
  s.name = (n % 4 == 0 ? "Сервер №" : n % 4 == 1 ? "東京 " : n % 4 == 2 ? "Node \"q\" \\ " : "🇩🇪 Frankfurt ") +
           std::to_string(n);
  s.address = "host" + std::to_string(n) + ".example.net";
  s.port = static_cast<std::uint16_t>(1 + n % 65535);
  s.protocol = static_cast<Protocol>(n % protocol_texts.size());
  s.transport = static_cast<Transport>((n / 3) % transport_texts.size());
  switch (s.protocol) {
    case Protocol::vless:
      s.uuid = hex_id(n, 2);
      s.flow = "xtls-rprx-vision";
      break;
    case Protocol::vmess:
      s.uuid = hex_id(n, 3);
      s.alter_id = static_cast<std::uint32_t>(n % 5);
      s.method = "auto";
      break;
    case Protocol::shadowsocks:
      s.password = "pa$$\tword" + std::to_string(n);
      s.method = "chacha20-ietf-poly1305";
      break;
    case Protocol::trojan: s.password = "secret" + std::to_string(n); break;
    case Protocol::hysteria2:
      s.password = "hy" + std::to_string(n);
      s.flow = "upmbps:100;downmbps:" + std::to_string(n % 1000);
      break;
    case Protocol::tuic:
      s.uuid = hex_id(n, 4);
      s.password = "tuic";
      s.flow = R"({"congestion_control":"bbr","udp_relay_mode":"quic","udp_over_stream":false,)"
               R"("zero_rtt_handshake":true,"heartbeat":"10s","network":"tcp,udp"})";
      break;
    case Protocol::ssh:
      s.ssh_settings = SshSettings{"root", std::nullopt, "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n", std::nullopt,
                                   std::nullopt, n % 2 ? std::optional<std::vector<std::string>>{} :
                                                           std::vector<std::string>{},
                                   {"ssh-ed25519"}, "SSH-2.0-OpenSSH_9.2"};
      break;
    case Protocol::wireguard: {
      WireGuardSettings wg;
      wg.mtu = 1420;
      wg.address = {"10.0.0." + std::to_string(n % 250 + 2) + "/32", "fd00::2/128"};
      wg.private_key = "cHJpdmF0ZS1rZXk=" + std::to_string(n);
      WireGuardPeer peer;
      peer.address = "wg" + std::to_string(n) + ".example.org";
      peer.port = 51820;
      peer.public_key = "cHVibGljLWtleQ==";
      peer.allowed_ips = {"0.0.0.0/0", "::/0"};
      peer.persistent_keepalive_interval = 25;
      if (n % 2) peer.reserved = std::vector<std::uint8_t>{1, static_cast<std::uint8_t>(n % 256), 255};
      wg.peers = {peer, peer};
      wg.workers = 2;
      s.wireguard_settings = wg;
      s.address = "127.0.0.1";
      break;
    }
    case Protocol::tun: {
      TunSettings tun;
      tun.interface_name = "tun" + std::to_string(n % 8);
      tun.address = {"172.19.0.1/30"};
      tun.mtu = 9000;
      tun.auto_route = true;
      tun.strict_route = n % 2 == 0;
      tun.stack = "mixed";
      tun.include_uid = {1000, 1001};
      tun.include_android_user = {0, -1};
      if (n % 2) tun.platform = TunPlatform{TunHttpProxy{true, "127.0.0.1", 8080, std::vector<std::string>{"lan"},
                                                         std::nullopt}};
      else tun.platform = TunPlatform{};
      s.tun_settings = tun;
      break;
    }
    case Protocol::custom:
      s.address = "custom-json";
      s.json_config = R"({"outbounds":[{"protocol":"freedom","tag":"direct"}],"log":{"loglevel":"warning"}})";
      break;
  }
  switch (s.transport) {
    case Transport::ws: s.ws = WsSettings{"/ws?ed=2048", n % 2 ? std::optional<std::string>("cdn.example.com") : std::nullopt}; break;
    case Transport::grpc: s.grpc = GrpcSettings{"grpc-" + std::to_string(n)}; break;
    case Transport::kcp: s.kcp = KcpSettings{"wechat-video", "seed" + std::to_string(n)}; break;
    case Transport::quic: s.quic = QuicSettings{"none", "aes-128-gcm", "k" + std::to_string(n)}; break;
    case Transport::xhttp: s.xhttp = XHttpSettings{"x.example.com", "/x", "auto"}; break;
    case Transport::httpupgrade: s.httpupgrade = HttpUpgradeSettings{std::nullopt, "/up"}; break;
    case Transport::tcp:
    case Transport::http: break;
  }
  s.tls = tls_for(n);
  if (!subscription_id.empty()) s.subscription_id = subscription_id;
  if (n % 5 != 0) s.latency_ms = static_cast<std::uint32_t>(n * 7 % 3000);
  return s;
}

}  // namespace

AppState sample_state(std::size_t server_count) {
  AppState state = fresh_state();
  const std::size_t subscription_count = server_count / 100 + 1;
  for (std::size_t i = 0; i < subscription_count; ++i) {
    Subscription sub;
    sub.id = hex_id(i, 9);
    sub.name = "Subscription " + std::to_string(i);
    sub.url = "https://sub" + std::to_string(i) + ".example.com/link?token=abc&x=" + std::to_string(i);
    if (i % 2) sub.updated_at = 1700000000 + i;
    state.subscriptions.push_back(std::move(sub));
  }
  for (std::size_t n = 0; n < server_count; ++n) {
    // Every second server belongs to a subscription.
    std::string subscription_id;
    if (n % 2) {
      Subscription& sub = state.subscriptions[n % subscription_count];
      subscription_id = sub.id;
      Server server = server_for(n, subscription_id);
      sub.servers.push_back(server.id);
      state.servers.push_back(std::move(server));
    } else {
      state.servers.push_back(server_for(n, subscription_id));
    }
  }
  if (!state.servers.empty()) state.active_server_id = state.servers.front().id;
  state.selected_core = CoreType::Xray;
  state.settings.language = "ru";
  for (std::size_t i = 0; i < server_count / 200 + 1 && i < max_kept_sessions; ++i) {
    ConnectionRecord record{"Server " + std::to_string(i), "host.example.net", "vless", "Xray", "proxy",
                            1700000000 + i * 60, std::nullopt, i * 1024, i * 4096};
    if (i % 2) record.disconnected_at = record.connected_at + 30;
    state.sessions.push_back(std::move(record));
  }
  state.routing_rules = {{"r1", "geosite:ru", RuleAction::direct, true},
                         {"r2", "ads.example.com", RuleAction::block, false},
                         {"r3", "*.corp.example", RuleAction::proxy, true}};
  state.default_route = "direct";
  state.onboarding_completed = true;
  return state;
}

}  // namespace vorna::model::testing
