#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/boxed.hpp"
#include "model/enums.hpp"
#include "model/ssh.hpp"
#include "model/tls.hpp"
#include "model/transport.hpp"
#include "model/tun.hpp"
#include "model/wireguard.hpp"

namespace vorna::model {

// Placeholders of servers whose endpoint lives elsewhere.
inline constexpr std::string_view custom_server_address = "custom-json";
inline constexpr std::string_view wireguard_server_address = "127.0.0.1";

// The protocol and transport blocks and the custom configuration are boxed: a server carries
// one block of each kind at most, and inline they made every record close to 3 KB.
struct Server {
  std::string id;
  std::string name;
  std::string address;
  std::uint16_t port = 0;
  Protocol protocol = Protocol::vless;
  std::optional<std::string> uuid;
  std::optional<std::string> password;
  std::optional<std::string> method;
  std::optional<std::string> flow;
  std::optional<std::uint32_t> alter_id;
  Boxed<SshSettings> ssh_settings;
  Boxed<WireGuardSettings> wireguard_settings;
  Boxed<TunSettings> tun_settings;
  Transport transport = Transport::tcp;
  Boxed<WsSettings> ws;
  Boxed<GrpcSettings> grpc;
  Boxed<XHttpSettings> xhttp;
  Boxed<HttpUpgradeSettings> httpupgrade;
  Boxed<KcpSettings> kcp;
  Boxed<QuicSettings> quic;
  TlsSettings tls;
  std::optional<std::string> subscription_id;
  std::optional<std::uint32_t> latency_ms;
  Boxed<std::string> json_config;  // custom servers only

  bool operator==(const Server&) const = default;
};

}  // namespace vorna::model
