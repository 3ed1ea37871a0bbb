#include "core/xray_config.hpp"

#include <array>

#include "core/document_parts.hpp"
#include "core/xray_outbound.hpp"

namespace vorna::core::xray {
namespace {

using nlohmann::json;
using model::RuleAction;

json sniffing() {
  json sniffing = json::object();
  sniffing["enabled"] = true;
  sniffing["destOverride"] = json::array({"http", "tls"});
  return sniffing;
}

json local_inbound(std::string_view tag, std::string_view protocol, std::uint16_t port) {
  json inbound = json::object();
  inbound["tag"] = tag;
  inbound["port"] = port;
  inbound["listen"] = loopback_address;
  inbound["protocol"] = protocol;
  return inbound;
}

json tagged(std::string_view tag, std::string_view protocol) {
  json outbound = json::object();
  outbound["tag"] = tag;
  outbound["protocol"] = protocol;
  return outbound;
}

std::string_view outbound_tag(RuleAction action) {
  switch (action) {
    case RuleAction::direct: return direct_tag;
    case RuleAction::block: return block_tag;
    case RuleAction::proxy: break;
  }
  return proxy_tag;
}

json routing(std::span<const model::RoutingRule> rules, const std::string& default_route) {
  json list = json::array();

  list.push_back(api_rule());

  for (const auto& rule : rules) {
    if (!rule.enabled) continue;
    json entry = json::object();
    entry["type"] = "field";
    entry["domain"] = json::array({"domain:" + rule.domain});
    entry["outboundTag"] = outbound_tag(rule.action);
    list.push_back(std::move(entry));
  }

  if (model::default_route_is_direct(default_route)) {
    json catch_all = json::object();
    catch_all["type"] = "field";
    catch_all["network"] = "tcp,udp";
    catch_all["outboundTag"] = direct_tag;
    list.push_back(std::move(catch_all));
  }

  json routing = json::object();
  routing["domainStrategy"] = "AsIs";
  routing["rules"] = std::move(list);
  return routing;
}

}  // namespace

json socks_inbound(std::uint16_t socks_port) {
  json inbound = local_inbound(socks_inbound_tag, "socks", socks_port);
  inbound["settings"] = json{{"udp", true}};
  inbound["sniffing"] = sniffing();
  return inbound;
}

json http_inbound(std::uint16_t http_port) {
  json inbound = local_inbound(http_inbound_tag, "http", http_port);
  inbound["sniffing"] = sniffing();
  return inbound;
}

json dns_block(const BuildOptions& options) {
  json dns = json::object();
  dns["servers"] = json::array({options.xray_dns_over_https, "localhost"});
  return dns;
}

json api_inbound(std::uint16_t stats_port) {
  json inbound = local_inbound(xray_api_inbound_tag, "dokodemo-door", stats_port);
  inbound["settings"] = json{{"address", loopback_address}};
  return inbound;
}

json api_block() {
  json api = json::object();
  api["tag"] = xray_api_tag;
  api["services"] = json::array({"StatsService"});
  return api;
}

json api_rule() {
  json rule = json::object();
  rule["type"] = "field";
  rule["inboundTag"] = json::array({xray_api_inbound_tag});
  rule["outboundTag"] = xray_api_tag;
  return rule;
}

json stats_block() { return json::object(); }

json policy_block() {
  json system = json::object();
  for (const char* key : {"statsInboundUplink", "statsInboundDownlink", "statsOutboundUplink", "statsOutboundDownlink"})
    system[key] = true;
  return json{{"system", std::move(system)}};
}

ConfigResult build_config(const model::Server& server, std::uint16_t socks_port, std::uint16_t http_port,
                          std::span<const model::RoutingRule> rules, const std::string& default_route,
                          const BuildOptions& options) {
  auto proxy = build_outbound(server);
  if (!proxy) return proxy;

  json document = json::object();
  document["log"] = json{{"loglevel", "warning"}};
  document["dns"] = dns_block(options);
  document["stats"] = stats_block();

  document["api"] = api_block();

  document["policy"] = policy_block();

  document["inbounds"] = json::array({socks_inbound(socks_port), http_inbound(http_port), api_inbound(options.xray_stats_port)});
  document["outbounds"] = json::array({std::move(*proxy), tagged(direct_tag, "freedom"), tagged(block_tag, "blackhole")});
  document["routing"] = routing(rules, default_route);
  return document;
}

}  // namespace vorna::core::xray
