#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorna::model {

struct TunHttpProxy {
  std::optional<bool> enabled;
  std::optional<std::string> server;
  std::optional<std::uint16_t> server_port;
  std::optional<std::vector<std::string>> bypass_domain;
  std::optional<std::vector<std::string>> match_domain;
  bool operator==(const TunHttpProxy&) const = default;
};

struct TunPlatform {
  std::optional<TunHttpProxy> http_proxy;
  bool operator==(const TunPlatform&) const = default;
};

// The options of a sing-box TUN interface carried by a server of protocol tun. The first 32
// fields go to the core under their own keys; the six inet4_/inet6_ lists are the older split
// form that stands in for an empty address, route_address or route_exclude_address.
struct TunSettings {
  std::optional<std::string> interface_name;
  std::vector<std::string> address;
  std::optional<std::uint32_t> mtu;
  std::optional<bool> auto_route;
  std::optional<std::uint32_t> iproute2_table_index;
  std::optional<std::uint32_t> iproute2_rule_index;
  std::optional<bool> auto_redirect;
  std::optional<std::string> auto_redirect_input_mark;
  std::optional<std::string> auto_redirect_output_mark;
  std::optional<std::string> auto_redirect_reset_mark;
  std::optional<std::uint32_t> auto_redirect_nfqueue;
  std::optional<std::uint32_t> auto_redirect_iproute2_fallback_rule_index;
  std::optional<bool> exclude_mptcp;
  std::vector<std::string> loopback_address;
  std::optional<bool> strict_route;
  std::vector<std::string> route_address;
  std::vector<std::string> route_exclude_address;
  std::vector<std::string> route_address_set;
  std::vector<std::string> route_exclude_address_set;
  std::optional<bool> endpoint_independent_nat;
  std::optional<std::string> udp_timeout;
  std::optional<std::string> stack;
  std::vector<std::string> include_interface;
  std::vector<std::string> exclude_interface;
  std::vector<std::uint32_t> include_uid;
  std::vector<std::string> include_uid_range;
  std::vector<std::uint32_t> exclude_uid;
  std::vector<std::string> exclude_uid_range;
  std::vector<std::int32_t> include_android_user;
  std::vector<std::string> include_package;
  std::vector<std::string> exclude_package;
  std::optional<TunPlatform> platform;
  std::vector<std::string> inet4_address;
  std::vector<std::string> inet6_address;
  std::vector<std::string> inet4_route_address;
  std::vector<std::string> inet6_route_address;
  std::vector<std::string> inet4_route_exclude_address;
  std::vector<std::string> inet6_route_exclude_address;

  bool operator==(const TunSettings&) const = default;
};

}  // namespace vorna::model
