#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vorna::model {

// The JSON texts are stored in state.json; the order of the values is the order of the lists
// in the reader's messages.
enum class Protocol : std::uint8_t { vless, vmess, shadowsocks, trojan, hysteria2, tuic, ssh, wireguard, tun, custom };
enum class Transport : std::uint8_t { tcp, kcp, ws, grpc, http, quic, xhttp, httpupgrade };
enum class CoreType : std::uint8_t { SingBox, Xray };
enum class RuleAction : std::uint8_t { proxy, direct, block };

inline constexpr std::array<std::string_view, 10> protocol_texts{
    "vless", "vmess", "shadowsocks", "trojan", "hysteria2", "tuic", "ssh", "wireguard", "tun", "custom"};
inline constexpr std::array<std::string_view, 10> protocol_display_names{
    "Vless", "Vmess", "Shadowsocks", "Trojan", "Hysteria2", "Tuic", "Ssh", "WireGuard", "Tun", "Custom"};
inline constexpr std::array<std::string_view, 8> transport_texts{
    "tcp", "kcp", "ws", "grpc", "http", "quic", "xhttp", "httpupgrade"};
inline constexpr std::array<std::string_view, 2> core_type_texts{"singbox", "xray"};
inline constexpr std::array<std::string_view, 2> core_type_display_names{"SingBox", "Xray"};
inline constexpr std::array<std::string_view, 3> rule_action_texts{"proxy", "direct", "block"};

constexpr std::string_view json_text(Protocol p) { return protocol_texts[static_cast<std::size_t>(p)]; }
constexpr std::string_view json_text(Transport t) { return transport_texts[static_cast<std::size_t>(t)]; }
constexpr std::string_view json_text(CoreType c) { return core_type_texts[static_cast<std::size_t>(c)]; }
constexpr std::string_view json_text(RuleAction a) { return rule_action_texts[static_cast<std::size_t>(a)]; }

constexpr std::string_view display_name(Protocol p) { return protocol_display_names[static_cast<std::size_t>(p)]; }
constexpr std::string_view display_name(CoreType c) { return core_type_display_names[static_cast<std::size_t>(c)]; }

// The protocol text of summaries and connection records: the display name in lower case,
// which is the JSON text.
constexpr std::string_view protocol_text(Protocol p) { return json_text(p); }

}  // namespace vorna::model
