#include "core/custom_config.hpp"

#include <algorithm>
#include <string_view>

#include "core/custom_owned.hpp"
#include "core/custom_statistics.hpp"
#include "core/singbox_config.hpp"
#include "core/xray_config.hpp"
#include "json/document.hpp"

namespace vorna::core::manager {
namespace {

using nlohmann::json;

// The builder's TUN inbound with a larger MTU. (No "gso": sing-box dropped the option.)
json custom_tun_inbound() {
  json inbound = singbox::tun_inbound();
  inbound["mtu"] = custom_tun_inbound_mtu;
  return inbound;
}

json singbox_inbounds(std::uint16_t socks_port, std::uint16_t http_port, bool tun) {
  json inbounds = json::array({singbox::socks_inbound(socks_port), singbox::http_inbound(http_port)});
  if (tun) inbounds.push_back(custom_tun_inbound());
  return inbounds;
}

ConfigResult merge(std::string_view text, model::CoreType core, std::uint16_t socks_port, std::uint16_t http_port,
                   bool tun, std::span<const model::RoutingRule> rules, const std::string& default_route,
                   const BuildOptions& options) {
  auto parsed = vorna::json::parse_document(text);
  if (!parsed) return std::unexpected("Invalid JSON config: " + parsed.error());
  json document = std::move(*parsed);
  if (!document.is_object()) return document;

  // What the document may not hold goes first, the program's own members with it.
  const bool has_dns = std::ranges::any_of(document.items(), [](const auto& member) { return same_field(member.key(), "dns"); });
  keep_user_members(document, core);
  if (core == model::CoreType::Xray) {
    if (!has_dns) document["dns"] = xray::dns_block(options);
    document["stats"] = xray::stats_block();
    document["policy"] = xray::policy_block();
    add_statistics_service(document, socks_port, http_port, options.xray_stats_port);
  } else {
    document["inbounds"] = singbox_inbounds(socks_port, http_port, tun);
    document["dns"] = singbox::dns_block(tun, options);
    document["route"] = singbox::route_block(tun, rules, default_route);
    document["experimental"] = singbox::control_block(options);
  }
  return document;
}

}  // namespace

ConfigResult merge_custom_config(const model::Boxed<std::string>& json_config, model::CoreType core,
                                 std::uint16_t socks_port, std::uint16_t http_port, bool tun,
                                 std::span<const model::RoutingRule> rules, const std::string& default_route,
                                 const BuildOptions& options) {
  if (!json_config) return std::unexpected(std::string("Custom protocol requires a JSON config"));
  try {
    return merge(*json_config, core, socks_port, http_port, tun, rules, default_route, options);
  } catch (const std::exception& error) {  // out of memory on a huge document, say
    return std::unexpected(std::string("Invalid JSON config: ") + error.what());
  }
}

}  // namespace vorna::core::manager
