#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The fixed values of the core configuration documents, in one place. The traffic statistics
// reader relies on the two local control ports and the tags named here.
namespace vorna::core {

// The core's configuration, in the data folder.
inline constexpr std::string_view running_config_name = "running_config.json";

// Local addresses.
inline constexpr std::string_view loopback_address = "127.0.0.1";
inline constexpr std::uint16_t xray_stats_port = 10813;   // Xray-core api-in (StatsService)
inline constexpr std::uint16_t singbox_clash_api_port = 9090;  // sing-box clash_api controller

// Tags shared by the builders and the custom merge.
inline constexpr std::string_view proxy_tag = "proxy";
inline constexpr std::string_view direct_tag = "direct";
inline constexpr std::string_view block_tag = "block";
inline constexpr std::string_view socks_inbound_tag = "socks-in";
inline constexpr std::string_view http_inbound_tag = "http-in";
inline constexpr std::string_view xray_api_inbound_tag = "api-in";
inline constexpr std::string_view xray_api_tag = "api";
inline constexpr std::string_view tun_inbound_tag = "tun-in";
inline constexpr std::string_view wireguard_endpoint_tag = "wg-ep";
inline constexpr std::string_view dns_local_tag = "dns-local";
inline constexpr std::string_view dns_remote_tag = "dns-remote";
inline constexpr std::string_view dns_direct_tag = "dns-direct";

// The TUN interface that sing-box opens in TUN mode (and a tun server without options).
inline constexpr std::array<std::string_view, 2> tun_address{"172.19.0.1/30", "fdfe:dcba:9876::1/126"};
inline constexpr std::string_view tun_stack = "mixed";
inline constexpr std::uint32_t tun_inbound_mtu = 1420;
// The custom merge's TUN inbound: a larger MTU.
inline constexpr std::uint32_t custom_tun_inbound_mtu = 9000;

// Ports of the public DNS services.
inline constexpr std::uint16_t dns_over_https_port = 443;
inline constexpr std::uint16_t plain_dns_port = 53;

// The values a document points outside the machine with, and the two local control ports.
// Production uses the defaults; tests substitute loopback values so that no core they start
// reaches the internet. The texts are views: give them literals or texts that outlive the
// options.
struct BuildOptions {
  // Xray-core's DNS over HTTPS, sent by the core itself ("https+local"), not through the proxy.
  std::string_view xray_dns_over_https = "https+local://1.1.1.1/dns-query";
  // sing-box: a public DNS-over-HTTPS host (port 443) and a public plain resolver (UDP 53).
  std::string_view dns_over_https_host = "cloudflare-dns.com";
  std::string_view dns_resolver = "1.1.1.1";
  std::uint16_t xray_stats_port = core::xray_stats_port;
  std::uint16_t clash_api_port = singbox_clash_api_port;
  // The secret of sing-box's control interface, made afresh for each core start; empty: the
  // document names none (the builders' tests).
  std::string_view control_secret = {};
};

}  // namespace vorna::core
