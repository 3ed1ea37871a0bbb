#include "core/singbox_outbound.hpp"

#include "core/config_constants.hpp"
#include "core/document_parts.hpp"
#include "core/singbox_refusal.hpp"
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
    case Protocol::tun:        // refused: sing-box has no tun outbound
    case Protocol::wireguard:  // handled before the common keys
    case Protocol::custom: return;  // started from its own document; nothing to add
  }
}

}  // namespace

ConfigResult build_outbound(const Server& server) {
  if (auto refused = refusal(server)) return std::unexpected(std::move(*refused));
  if (server.protocol == Protocol::wireguard) return wireguard_selector();

  json outbound = json::object();
  outbound["tag"] = proxy_tag;
  outbound["server"] = server.address;
  outbound["server_port"] = server.port;
  outbound["udp_fragment"] = true;
  put_protocol(outbound, server);
  if (auto transport = transport_block(server)) outbound["transport"] = std::move(*transport);
  const bool over_quic = runs_over_quic(server.protocol) || server.transport == model::Transport::quic;
  if (auto tls = tls_block(server.tls, over_quic)) outbound["tls"] = std::move(*tls);
  return outbound;
}

}  // namespace vorna::core::singbox
