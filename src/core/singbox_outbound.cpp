#include "core/singbox_outbound.hpp"

#include "core/config_constants.hpp"
#include "core/document_parts.hpp"
#include "core/singbox_transport.hpp"
#include "model/packing.hpp"

namespace vorna::core::singbox {
namespace {

using model::Protocol;
using model::Server;
using nlohmann::json;
using parts::put_if_not_empty;
using parts::put_if_set;
using parts::text_or_empty;

json wireguard_selector() {
  json outbound = json::object();
  outbound["type"] = "selector";
  outbound["tag"] = proxy_tag;
  outbound["outbounds"] = json::array({wireguard_endpoint_tag});
  outbound["default"] = wireguard_endpoint_tag;
  return outbound;
}

void put_vless(json& out, const Server& server) {
  out["type"] = "vless";
  out["uuid"] = text_or_empty(server.uuid);
  if (server.flow && !server.flow->empty()) out["flow"] = *server.flow;
  out["network"] = "tcp";
  out["packet_encoding"] = "";
  out["multiplex"] = json::object();
}

void put_hysteria2(json& out, const Server& server) {
  out["type"] = "hysteria2";
  out["password"] = text_or_empty(server.password);
  if (server.method && *server.method != "none") {
    json obfs = json::object();
    obfs["type"] = *server.method;
    // A link that carried its own obfuscation password keeps it in the flow packing; older
    // servers obfuscate with the authentication password.
    std::optional<std::string> obfs_password;
    if (server.flow) obfs_password = model::read_hysteria2_obfs_password(*server.flow);
    obfs["password"] = obfs_password ? *obfs_password : out["password"].get<std::string>();
    out["obfs"] = std::move(obfs);
  }
  if (server.flow) {
    const auto bandwidth = model::read_hysteria2_bandwidth(*server.flow);
    put_if_set(out, "up_mbps", bandwidth.up_mbps);
    put_if_set(out, "down_mbps", bandwidth.down_mbps);
  }
}

void put_text_unless(json& out, std::string_view key, const std::optional<std::string>& value,
                     std::string_view core_default) {
  if (value && *value != core_default) out[key] = *value;
}

void put_tuic(json& out, const Server& server) {
  out["type"] = "tuic";
  out["uuid"] = text_or_empty(server.uuid);
  if (server.password && !server.password->empty()) out["password"] = *server.password;
  put_text_unless(out, "congestion_control", server.method, "cubic");
  if (!server.flow) return;
  const auto options = model::read_tuic_options(*server.flow);
  put_text_unless(out, "congestion_control", options.congestion_control, "cubic");
  put_text_unless(out, "udp_relay_mode", options.udp_relay_mode, "native");
  put_if_set(out, "udp_over_stream", options.udp_over_stream);
  put_if_set(out, "zero_rtt_handshake", options.zero_rtt_handshake);
  if (options.heartbeat && !options.heartbeat->empty()) out["heartbeat"] = *options.heartbeat;
  put_text_unless(out, "network", options.network, "tcp,udp");
}

void put_ssh(json& out, const Server& server) {
  out["type"] = "ssh";
  if (!server.ssh_settings) return;
  const auto& ssh = *server.ssh_settings;
  put_if_set(out, "user", ssh.user);
  put_if_set(out, "password", ssh.password);
  put_if_set(out, "private_key", ssh.private_key);
  put_if_set(out, "private_key_path", ssh.private_key_path);
  put_if_set(out, "private_key_passphrase", ssh.private_key_passphrase);
  put_if_set(out, "client_version", ssh.client_version);
  if (ssh.host_key) out["host_key"] = *ssh.host_key;  // also when empty
  put_if_not_empty(out, "host_key_algorithms", ssh.host_key_algorithms);
}

// `primary` when it has entries, else the older split IPv4 + IPv6 lists joined.
void put_address_list(json& out, std::string_view key, const std::vector<std::string>& primary,
                      const std::vector<std::string>& inet4, const std::vector<std::string>& inet6) {
  if (!primary.empty()) {
    out[key] = primary;
    return;
  }
  if (inet4.empty() && inet6.empty()) return;
  json joined = inet4;
  for (const auto& prefix : inet6) joined.push_back(prefix);
  out[key] = std::move(joined);
}

json http_proxy_block(const model::TunHttpProxy& proxy) {
  json block = json::object();
  put_if_set(block, "enabled", proxy.enabled);
  put_if_set(block, "server", proxy.server);
  put_if_set(block, "server_port", proxy.server_port);
  if (proxy.bypass_domain) block["bypass_domain"] = *proxy.bypass_domain;
  if (proxy.match_domain) block["match_domain"] = *proxy.match_domain;
  return block;
}

void put_tun_options(json& out, const model::TunSettings& tun) {
  put_if_set(out, "interface_name", tun.interface_name);
  put_if_set(out, "udp_timeout", tun.udp_timeout);
  put_if_set(out, "auto_redirect_input_mark", tun.auto_redirect_input_mark);
  put_if_set(out, "auto_redirect_output_mark", tun.auto_redirect_output_mark);
  put_if_set(out, "auto_redirect_reset_mark", tun.auto_redirect_reset_mark);
  put_if_set(out, "mtu", tun.mtu);
  put_if_set(out, "iproute2_table_index", tun.iproute2_table_index);
  put_if_set(out, "iproute2_rule_index", tun.iproute2_rule_index);
  put_if_set(out, "auto_redirect_nfqueue", tun.auto_redirect_nfqueue);
  put_if_set(out, "auto_redirect_iproute2_fallback_rule_index", tun.auto_redirect_iproute2_fallback_rule_index);
  put_if_set(out, "auto_route", tun.auto_route);
  put_if_set(out, "auto_redirect", tun.auto_redirect);
  put_if_set(out, "exclude_mptcp", tun.exclude_mptcp);
  put_if_set(out, "strict_route", tun.strict_route);
  put_if_set(out, "endpoint_independent_nat", tun.endpoint_independent_nat);

  put_if_not_empty(out, "loopback_address", tun.loopback_address);
  put_if_not_empty(out, "route_address_set", tun.route_address_set);
  put_if_not_empty(out, "route_exclude_address_set", tun.route_exclude_address_set);
  put_if_not_empty(out, "include_interface", tun.include_interface);
  put_if_not_empty(out, "exclude_interface", tun.exclude_interface);
  put_if_not_empty(out, "include_uid_range", tun.include_uid_range);
  put_if_not_empty(out, "exclude_uid_range", tun.exclude_uid_range);
  put_if_not_empty(out, "include_package", tun.include_package);
  put_if_not_empty(out, "exclude_package", tun.exclude_package);
  put_if_not_empty(out, "include_uid", tun.include_uid);
  put_if_not_empty(out, "exclude_uid", tun.exclude_uid);
  put_if_not_empty(out, "include_android_user", tun.include_android_user);

  put_address_list(out, "address", tun.address, tun.inet4_address, tun.inet6_address);
  put_address_list(out, "route_address", tun.route_address, tun.inet4_route_address, tun.inet6_route_address);
  put_address_list(out, "route_exclude_address", tun.route_exclude_address, tun.inet4_route_exclude_address,
                   tun.inet6_route_exclude_address);

  out["stack"] = tun.stack.value_or(std::string(tun_stack));
  if (tun.platform && tun.platform->http_proxy)
    out["platform"] = json{{"http_proxy", http_proxy_block(*tun.platform->http_proxy)}};
}

void put_tun(json& out, const Server& server) {
  out["type"] = "tun";
  if (server.tun_settings) {
    put_tun_options(out, *server.tun_settings);
    return;
  }
  out["address"] = parts::text_list(tun_address);
  out["auto_route"] = true;
  out["strict_route"] = false;
  out["stack"] = tun_stack;
  out["endpoint_independent_nat"] = true;
}

void put_protocol(json& out, const Server& server) {
  switch (server.protocol) {
    case Protocol::vless: put_vless(out, server); return;
    case Protocol::vmess:
      out["type"] = "vmess";
      out["uuid"] = text_or_empty(server.uuid);
      out["alter_id"] = server.alter_id.value_or(0);
      out["security"] = "auto";
      return;
    case Protocol::shadowsocks:
      out["type"] = "shadowsocks";
      out["method"] = server.method.value_or("aes-256-gcm");
      out["password"] = text_or_empty(server.password);
      return;
    case Protocol::trojan:
      out["type"] = "trojan";
      out["password"] = text_or_empty(server.password);
      return;
    case Protocol::hysteria2: put_hysteria2(out, server); return;
    case Protocol::tuic: put_tuic(out, server); return;
    case Protocol::ssh: put_ssh(out, server); return;
    case Protocol::tun: put_tun(out, server); return;
    case Protocol::wireguard:  // handled before the common keys
    case Protocol::custom: return;  // started from its own document; nothing to add
  }
}

}  // namespace

ConfigResult build_outbound(const Server& server) {
  if (server.protocol == Protocol::wireguard) return wireguard_selector();

  json outbound = json::object();
  outbound["tag"] = proxy_tag;
  outbound["server"] = server.address;
  outbound["server_port"] = server.port;
  outbound["udp_fragment"] = true;
  put_protocol(outbound, server);
  if (auto transport = transport_block(server)) outbound["transport"] = std::move(*transport);
  if (auto tls = tls_block(server.tls)) outbound["tls"] = std::move(*tls);
  return outbound;
}

}  // namespace vorna::core::singbox
