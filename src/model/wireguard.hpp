#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorna::model {

struct WireGuardPeer {
  std::string address;
  std::optional<std::uint16_t> port;
  std::string public_key;
  std::optional<std::string> pre_shared_key;
  std::vector<std::string> allowed_ips;
  std::optional<std::uint32_t> persistent_keepalive_interval;
  std::optional<std::vector<std::uint8_t>> reserved;

  bool operator==(const WireGuardPeer&) const = default;
};

struct WireGuardSettings {
  std::optional<bool> system;
  std::optional<std::string> name;
  std::optional<std::uint32_t> mtu;
  std::vector<std::string> address;
  std::string private_key;
  std::optional<std::uint16_t> listen_port;
  std::vector<WireGuardPeer> peers;
  std::optional<std::string> udp_timeout;
  std::optional<std::uint32_t> workers;

  bool operator==(const WireGuardSettings&) const = default;
};

}  // namespace vorna::model
