#pragma once

// The one table per record: keys, members, presence and defaults. Included only by the
// model's own sources; everyone else uses json_forms.hpp.

#include <tuple>

#include "json/record.hpp"
#include "model/app_state.hpp"
#include "model/device_info.hpp"
#include "model/results.hpp"

namespace vorna::json {

using namespace vorna::model;

template <>
struct EnumDescriptor<Protocol> {
  static constexpr auto& texts = protocol_texts;
};
template <>
struct EnumDescriptor<Transport> {
  static constexpr auto& texts = transport_texts;
};
template <>
struct EnumDescriptor<CoreType> {
  static constexpr auto& texts = core_type_texts;
};
template <>
struct EnumDescriptor<RuleAction> {
  static constexpr auto& texts = rule_action_texts;
};

namespace defaults {
constexpr bool no() { return false; }
constexpr bool yes() { return true; }
inline std::string empty_text() { return {}; }
inline Settings settings() { return Settings::make_default(); }
template <class T>
std::vector<T> empty_list() {
  return {};
}
}  // namespace defaults

template <>
struct Descriptor<Settings> {
  static constexpr std::string_view name = "Settings";
  static constexpr auto fields = std::make_tuple(
      field("theme", &Settings::theme),
      field("style", &Settings::style, &default_style),
      field("socks_port", &Settings::socks_port),
      field("http_port", &Settings::http_port),
      field("auto_connect", &Settings::auto_connect),
      field("language", &Settings::language),
      field("vpn_mode", &Settings::vpn_mode, &default_vpn_mode),
      field("auto_reconnect", &Settings::auto_reconnect, &defaults::no),
      field("hwid_enabled", &Settings::hwid_enabled, &defaults::yes),
      field("animation", &Settings::animation, &default_animation));
};

template <>
struct Descriptor<RoutingRule> {
  static constexpr std::string_view name = "RoutingRule";
  static constexpr auto fields = std::make_tuple(
      field("id", &RoutingRule::id),
      field("domain", &RoutingRule::domain),
      field("action", &RoutingRule::action),
      field("enabled", &RoutingRule::enabled, &defaults::yes));
};

template <>
struct Descriptor<WsSettings> {
  static constexpr std::string_view name = "WsSettings";
  static constexpr auto fields = std::make_tuple(
      field("path", &WsSettings::path),
      field("host", &WsSettings::host));
};

template <>
struct Descriptor<GrpcSettings> {
  static constexpr std::string_view name = "GrpcSettings";
  static constexpr auto fields = std::make_tuple(field("service_name", &GrpcSettings::service_name));
};

template <>
struct Descriptor<KcpSettings> {
  static constexpr std::string_view name = "KcpSettings";
  static constexpr auto fields = std::make_tuple(
      field("header_type", &KcpSettings::header_type),
      field("seed", &KcpSettings::seed));
};

template <>
struct Descriptor<QuicSettings> {
  static constexpr std::string_view name = "QuicSettings";
  static constexpr auto fields = std::make_tuple(
      field("header_type", &QuicSettings::header_type),
      field("quic_security", &QuicSettings::quic_security),
      field("key", &QuicSettings::key));
};

template <>
struct Descriptor<XHttpSettings> {
  static constexpr std::string_view name = "XHttpSettings";
  static constexpr auto fields = std::make_tuple(
      field("host", &XHttpSettings::host),
      field("path", &XHttpSettings::path),
      field("mode", &XHttpSettings::mode));
};

template <>
struct Descriptor<HttpUpgradeSettings> {
  static constexpr std::string_view name = "HttpUpgradeSettings";
  static constexpr auto fields = std::make_tuple(
      field("host", &HttpUpgradeSettings::host),
      field("path", &HttpUpgradeSettings::path));
};

template <>
struct Descriptor<RealitySettings> {
  static constexpr std::string_view name = "RealitySettings";
  static constexpr auto fields = std::make_tuple(
      field("public_key", &RealitySettings::public_key),
      field("short_id", &RealitySettings::short_id));
};

template <>
struct Descriptor<TlsSettings> {
  static constexpr std::string_view name = "TlsSettings";
  static constexpr auto fields = std::make_tuple(
      field("enabled", &TlsSettings::enabled),
      field("server_name", &TlsSettings::server_name),
      field("insecure", &TlsSettings::insecure),
      field("alpn", &TlsSettings::alpn),
      field("fingerprint", &TlsSettings::fingerprint),
      field("reality", &TlsSettings::reality),
      field("disable_sni", &TlsSettings::disable_sni),
      field("min_version", &TlsSettings::min_version),
      field("max_version", &TlsSettings::max_version),
      field("cipher_suites", &TlsSettings::cipher_suites),
      field("curve_preferences", &TlsSettings::curve_preferences),
      field("certificate", &TlsSettings::certificate),
      field("certificate_path", &TlsSettings::certificate_path),
      field("certificate_public_key_sha256", &TlsSettings::certificate_public_key_sha256),
      field("client_certificate", &TlsSettings::client_certificate),
      field("client_certificate_path", &TlsSettings::client_certificate_path),
      field("client_key", &TlsSettings::client_key),
      field("client_key_path", &TlsSettings::client_key_path),
      field("utls_enabled", &TlsSettings::utls_enabled));
};

template <>
struct Descriptor<SshSettings> {
  static constexpr std::string_view name = "SshSettings";
  static constexpr auto fields = std::make_tuple(
      field("user", &SshSettings::user),
      field("password", &SshSettings::password),
      field("private_key", &SshSettings::private_key),
      field("private_key_path", &SshSettings::private_key_path),
      field("private_key_passphrase", &SshSettings::private_key_passphrase),
      field("host_key", &SshSettings::host_key),
      field("host_key_algorithms", &SshSettings::host_key_algorithms),
      field("client_version", &SshSettings::client_version));
};

template <>
struct Descriptor<WireGuardPeer> {
  static constexpr std::string_view name = "WireGuardPeer";
  static constexpr auto fields = std::make_tuple(
      field("address", &WireGuardPeer::address),
      field("port", &WireGuardPeer::port),
      field("public_key", &WireGuardPeer::public_key),
      field("pre_shared_key", &WireGuardPeer::pre_shared_key),
      field("allowed_ips", &WireGuardPeer::allowed_ips),
      field("persistent_keepalive_interval", &WireGuardPeer::persistent_keepalive_interval),
      field("reserved", &WireGuardPeer::reserved));
};

template <>
struct Descriptor<WireGuardSettings> {
  static constexpr std::string_view name = "WireGuardSettings";
  static constexpr auto fields = std::make_tuple(
      field("system", &WireGuardSettings::system),
      field("name", &WireGuardSettings::name),
      field("mtu", &WireGuardSettings::mtu),
      field("address", &WireGuardSettings::address),
      field("private_key", &WireGuardSettings::private_key),
      field("listen_port", &WireGuardSettings::listen_port),
      field("peers", &WireGuardSettings::peers),
      field("udp_timeout", &WireGuardSettings::udp_timeout),
      field("workers", &WireGuardSettings::workers));
};

template <>
struct Descriptor<TunHttpProxy> {
  static constexpr std::string_view name = "TunHttpProxy";
  static constexpr auto fields = std::make_tuple(
      field("enabled", &TunHttpProxy::enabled),
      field("server", &TunHttpProxy::server),
      field("server_port", &TunHttpProxy::server_port),
      field("bypass_domain", &TunHttpProxy::bypass_domain),
      field("match_domain", &TunHttpProxy::match_domain));
};

template <>
struct Descriptor<TunPlatform> {
  static constexpr std::string_view name = "TunPlatform";
  static constexpr auto fields = std::make_tuple(field("http_proxy", &TunPlatform::http_proxy));
};

template <>
struct Descriptor<TunSettings> {
  using T = TunSettings;
  static constexpr std::string_view name = "TunSettings";
  static constexpr auto fields = std::make_tuple(
      field("interface_name", &T::interface_name),
      field("address", &T::address),
      field("mtu", &T::mtu),
      field("auto_route", &T::auto_route),
      field("iproute2_table_index", &T::iproute2_table_index),
      field("iproute2_rule_index", &T::iproute2_rule_index),
      field("auto_redirect", &T::auto_redirect),
      field("auto_redirect_input_mark", &T::auto_redirect_input_mark),
      field("auto_redirect_output_mark", &T::auto_redirect_output_mark),
      field("auto_redirect_reset_mark", &T::auto_redirect_reset_mark),
      field("auto_redirect_nfqueue", &T::auto_redirect_nfqueue),
      field("auto_redirect_iproute2_fallback_rule_index", &T::auto_redirect_iproute2_fallback_rule_index),
      field("exclude_mptcp", &T::exclude_mptcp),
      field("loopback_address", &T::loopback_address),
      field("strict_route", &T::strict_route),
      field("route_address", &T::route_address),
      field("route_exclude_address", &T::route_exclude_address),
      field("route_address_set", &T::route_address_set),
      field("route_exclude_address_set", &T::route_exclude_address_set),
      field("endpoint_independent_nat", &T::endpoint_independent_nat),
      field("udp_timeout", &T::udp_timeout),
      field("stack", &T::stack),
      field("include_interface", &T::include_interface),
      field("exclude_interface", &T::exclude_interface),
      field("include_uid", &T::include_uid),
      field("include_uid_range", &T::include_uid_range),
      field("exclude_uid", &T::exclude_uid),
      field("exclude_uid_range", &T::exclude_uid_range),
      field("include_android_user", &T::include_android_user),
      field("include_package", &T::include_package),
      field("exclude_package", &T::exclude_package),
      field("platform", &T::platform),
      field("inet4_address", &T::inet4_address),
      field("inet6_address", &T::inet6_address),
      field("inet4_route_address", &T::inet4_route_address),
      field("inet6_route_address", &T::inet6_route_address),
      field("inet4_route_exclude_address", &T::inet4_route_exclude_address),
      field("inet6_route_exclude_address", &T::inet6_route_exclude_address));
};

template <>
struct Descriptor<Server> {
  using T = Server;
  static constexpr std::string_view name = "Server";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id),
      field("name", &T::name),
      field("address", &T::address),
      field("port", &T::port),
      field("protocol", &T::protocol),
      field("uuid", &T::uuid),
      field("password", &T::password),
      field("method", &T::method),
      field("flow", &T::flow),
      field("alter_id", &T::alter_id),
      field("ssh_settings", &T::ssh_settings),
      field("wireguard_settings", &T::wireguard_settings),
      field("tun_settings", &T::tun_settings),
      field("transport", &T::transport),
      field("ws", &T::ws),
      field("grpc", &T::grpc),
      field("xhttp", &T::xhttp),
      field("httpupgrade", &T::httpupgrade),
      field("kcp", &T::kcp),
      field("quic", &T::quic),
      field("tls", &T::tls),
      field("subscription_id", &T::subscription_id),
      field("latency_ms", &T::latency_ms),
      field("json_config", &T::json_config));
};

template <>
struct Descriptor<Subscription> {
  static constexpr std::string_view name = "Subscription";
  static constexpr auto fields = std::make_tuple(
      field("id", &Subscription::id),
      field("name", &Subscription::name),
      field("url", &Subscription::url),
      field("servers", &Subscription::servers),
      field("updated_at", &Subscription::updated_at));
};

template <>
struct Descriptor<ConnectionRecord> {
  using T = ConnectionRecord;
  static constexpr std::string_view name = "ConnectionRecord";
  static constexpr auto fields = std::make_tuple(
      field("server_name", &T::server_name),
      field("server_address", &T::server_address),
      field("protocol", &T::protocol),
      field("core_type", &T::core_type),
      field("vpn_mode", &T::vpn_mode),
      field("connected_at", &T::connected_at),
      field("disconnected_at", &T::disconnected_at),
      field("upload_bytes", &T::upload_bytes),
      field("download_bytes", &T::download_bytes));
};

template <>
struct Descriptor<AppState> {
  using T = AppState;
  static constexpr std::string_view name = "AppState";
  static constexpr auto fields = std::make_tuple(
      field("servers", &T::servers),
      field("subscriptions", &T::subscriptions),
      field("active_server_id", &T::active_server_id),
      field("selected_core", &T::selected_core),
      field("settings", &T::settings, &defaults::settings),
      field("sessions", &T::sessions, &defaults::empty_list<ConnectionRecord>),
      field("routing_rules", &T::routing_rules, &defaults::empty_list<RoutingRule>),
      field("default_route", &T::default_route, &default_vpn_mode),
      field("onboarding_completed", &T::onboarding_completed, &defaults::no));
};

// Result records: written only, so presence plays no part.
template <>
struct Descriptor<ConnectionStatus> {
  using T = ConnectionStatus;
  static constexpr std::string_view name = "ConnectionStatus";
  static constexpr auto fields = std::make_tuple(
      field("connected", &T::connected),
      field("server_name", &T::server_name),
      field("core_type", &T::core_type),
      field("socks_port", &T::socks_port),
      field("http_port", &T::http_port),
      field("connection_lost", &T::connection_lost),
      field("manual_proxy", &T::manual_proxy));
};

template <>
struct Descriptor<ServerSummary> {
  using T = ServerSummary;
  static constexpr std::string_view name = "ServerSummary";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id),
      field("name", &T::name),
      field("address", &T::address),
      field("port", &T::port),
      field("protocol", &T::protocol),
      field("latency_ms", &T::latency_ms),
      field("subscription_id", &T::subscription_id));
};

template <>
struct Descriptor<SubscriptionSummary> {
  using T = SubscriptionSummary;
  static constexpr std::string_view name = "SubscriptionSummary";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id),
      field("name", &T::name),
      field("url", &T::url),
      field("server_count", &T::server_count),
      field("updated_at", &T::updated_at));
};

template <>
struct Descriptor<RoutingConfig> {
  static constexpr std::string_view name = "RoutingConfig";
  static constexpr auto fields = std::make_tuple(
      field("rules", &RoutingConfig::rules),
      field("default_route", &RoutingConfig::default_route));
};

template <>
struct Descriptor<TrafficStats> {
  static constexpr std::string_view name = "TrafficStats";
  static constexpr auto fields = std::make_tuple(
      field("upload", &TrafficStats::upload),
      field("download", &TrafficStats::download));
};

template <>
struct Descriptor<DeviceInfo> {
  static constexpr std::string_view name = "DeviceInfo";
  static constexpr auto fields = std::make_tuple(
      field("hwid", &DeviceInfo::hwid),
      field("platform", &DeviceInfo::platform),
      field("os_version", &DeviceInfo::os_version),
      field("model", &DeviceInfo::model),
      field("user_agent", &DeviceInfo::user_agent));
};

}  // namespace vorna::json
