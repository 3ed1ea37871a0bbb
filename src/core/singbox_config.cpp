#include "core/singbox_config.hpp"

#include "core/document_parts.hpp"
#include "core/singbox_outbound.hpp"

namespace vorna::core::singbox {
namespace {

using model::RuleAction;
using nlohmann::json;
using parts::put_if_not_empty;
using parts::put_if_set;

json typed(std::string_view type, std::string_view tag) {
  json object = json::object();
  object["type"] = type;
  object["tag"] = tag;
  return object;
}

json local_inbound(std::string_view type, std::string_view tag, std::uint16_t port) {
  json inbound = typed(type, tag);
  inbound["listen"] = loopback_address;
  inbound["listen_port"] = port;
  return inbound;
}

json wireguard_peer(const model::WireGuardPeer& peer) {
  json object = json::object();
  object["public_key"] = peer.public_key;
  object["allowed_ips"] = peer.allowed_ips;
  if (!peer.address.empty()) object["address"] = peer.address;
  put_if_set(object, "port", peer.port);
  put_if_set(object, "pre_shared_key", peer.pre_shared_key);
  put_if_set(object, "persistent_keepalive_interval", peer.persistent_keepalive_interval);
  if (peer.reserved) {
    json reserved = json::array();  // numbers, not a byte string
    for (std::uint8_t byte : *peer.reserved) reserved.push_back(byte);
    object["reserved"] = std::move(reserved);
  }
  return object;
}

json wireguard_endpoint(const model::WireGuardSettings& wg) {
  json endpoint = typed("wireguard", wireguard_endpoint_tag);
  put_if_set(endpoint, "system", wg.system);
  put_if_set(endpoint, "name", wg.name);
  put_if_set(endpoint, "mtu", wg.mtu);
  put_if_not_empty(endpoint, "address", wg.address);
  endpoint["private_key"] = wg.private_key;
  put_if_set(endpoint, "listen_port", wg.listen_port);
  json peers = json::array();
  for (const auto& peer : wg.peers) peers.push_back(wireguard_peer(peer));
  endpoint["peers"] = std::move(peers);
  put_if_set(endpoint, "udp_timeout", wg.udp_timeout);
  put_if_set(endpoint, "workers", wg.workers);
  return endpoint;
}

json reject(std::string_view key, json value) {
  json rule = json::object();
  rule[key] = std::move(value);
  rule["action"] = "reject";
  return rule;
}

json multicast_ranges() { return json::array({"224.0.0.0/3", "ff00::/8"}); }

json user_rule(const model::RoutingRule& rule) {
  json entry = json::object();
  entry["domain_suffix"] = json::array({rule.domain});
  switch (rule.action) {
    case RuleAction::proxy: entry["outbound"] = proxy_tag; break;
    case RuleAction::direct: entry["outbound"] = direct_tag; break;
    case RuleAction::block: entry["action"] = "reject"; break;
  }
  return entry;
}

}  // namespace

json socks_inbound(std::uint16_t socks_port) { return local_inbound("socks", socks_inbound_tag, socks_port); }
json http_inbound(std::uint16_t http_port) { return local_inbound("http", http_inbound_tag, http_port); }

json tun_inbound() {
  json inbound = typed("tun", tun_inbound_tag);
  inbound["address"] = parts::text_list(tun_address);
  inbound["auto_route"] = true;
  inbound["strict_route"] = false;
  inbound["stack"] = tun_stack;
  inbound["endpoint_independent_nat"] = true;
  inbound["mtu"] = tun_inbound_mtu;
  return inbound;
}

json dns_block(bool tun, const BuildOptions& options) {
  json dns = json::object();
  json servers = json::array();
  if (tun) {
    json remote = typed("https", dns_remote_tag);
    remote["server"] = options.dns_over_https_host;
    remote["server_port"] = dns_over_https_port;
    remote["domain_resolver"] = dns_direct_tag;
    remote["detour"] = proxy_tag;
    servers.push_back(std::move(remote));
    json direct = typed("udp", dns_direct_tag);
    direct["server"] = options.dns_resolver;
    direct["server_port"] = plain_dns_port;
    servers.push_back(std::move(direct));
    dns["rules"] = json::array({reject("query_type", json::array({28, 32, 33})),  // AAAA, NB, NBSTAT
                                reject("domain_suffix", json::array({".lan"}))});
  } else {
    servers.push_back(typed("local", dns_local_tag));
    json remote = typed("udp", dns_remote_tag);
    remote["server"] = options.dns_resolver;
    servers.push_back(std::move(remote));
  }
  dns["servers"] = std::move(servers);
  dns["final"] = dns_remote_tag;
  dns["disable_cache"] = false;
  dns["disable_expire"] = false;
  return dns;
}

json route_block(bool tun, std::span<const model::RoutingRule> rules, const std::string& default_route) {
  json list = json::array();
  list.push_back(json{{"action", "sniff"}});
  json hijack = json::object();
  hijack["protocol"] = "dns";
  hijack["action"] = "hijack-dns";
  list.push_back(std::move(hijack));
  if (tun) {
    json netbios = reject("port", json::array({135, 137, 138, 139, 5353}));  // NetBIOS, mDNS
    netbios["network"] = "udp";
    list.push_back(std::move(netbios));
    list.push_back(reject("ip_cidr", multicast_ranges()));
    list.push_back(reject("source_ip_cidr", multicast_ranges()));
  }
  for (const auto& rule : rules)
    if (rule.enabled) list.push_back(user_rule(rule));

  json route = json::object();
  route["rules"] = std::move(list);
  route["final"] = model::default_route_is_direct(default_route) ? direct_tag : proxy_tag;
  route["auto_detect_interface"] = true;
  route["default_domain_resolver"] = json{{"server", tun ? dns_direct_tag : dns_local_tag}};
  return route;
}

json control_block(const BuildOptions& options) {
  json clash_api = json::object();
  clash_api["external_controller"] = std::string(loopback_address) + ":" + std::to_string(options.clash_api_port);
  if (!options.control_secret.empty()) clash_api["secret"] = options.control_secret;
  return json{{"clash_api", std::move(clash_api)}};
}

ConfigResult build_config(const model::Server& server, std::uint16_t socks_port, std::uint16_t http_port, bool tun,
                          std::span<const model::RoutingRule> rules, const std::string& default_route,
                          const BuildOptions& options) {
  auto proxy = build_outbound(server);
  if (!proxy) return proxy;

  json document = json::object();
  document["log"] = json{{"level", "warn"}, {"timestamp", true}};
  document["dns"] = dns_block(tun, options);

  json inbounds = json::array({socks_inbound(socks_port), http_inbound(http_port)});
  if (tun) inbounds.push_back(tun_inbound());
  document["inbounds"] = std::move(inbounds);

  if (server.protocol == model::Protocol::wireguard && server.wireguard_settings)
    document["endpoints"] = json::array({wireguard_endpoint(*server.wireguard_settings)});

  document["outbounds"] = json::array({std::move(*proxy), typed("direct", direct_tag)});
  document["route"] = route_block(tun, rules, default_route);

  document["experimental"] = control_block(options);
  return document;
}

}  // namespace vorna::core::singbox
