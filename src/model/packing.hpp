#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::model {

// hysteria2 `flow`: "upmbps:{};downmbps:{}", optionally followed by
// ";obfs-password:<percent-encoded text>" when the link carried its own obfuscation password.
struct Hysteria2Bandwidth {
  std::optional<std::uint32_t> up_mbps;    // absent: not given (0 or unreadable)
  std::optional<std::uint32_t> down_mbps;
};
std::string pack_hysteria2_flow(std::uint32_t up_mbps, std::uint32_t down_mbps,
                                std::optional<std::string_view> obfs_password = std::nullopt);
Hysteria2Bandwidth read_hysteria2_bandwidth(std::string_view flow);
std::optional<std::string> read_hysteria2_obfs_password(std::string_view flow);

// tuic `flow`: a compact JSON object with its keys in this order.
struct TuicOptions {
  std::string congestion_control = "cubic";
  std::string udp_relay_mode = "native";
  bool udp_over_stream = false;
  bool zero_rtt_handshake = false;
  std::string heartbeat;
  std::string network = "tcp,udp";
};
std::string pack_tuic_options(const TuicOptions& options);

// Each key is taken only when its value has the right type; a text that is not JSON gives
// no options at all.
struct TuicOptionsRead {
  std::optional<std::string> congestion_control;
  std::optional<std::string> udp_relay_mode;
  std::optional<bool> udp_over_stream;
  std::optional<bool> zero_rtt_handshake;
  std::optional<std::string> heartbeat;
  std::optional<std::string> network;
};
TuicOptionsRead read_tuic_options(std::string_view flow);

}  // namespace vorna::model
