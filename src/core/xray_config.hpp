#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/config_constants.hpp"
#include "core/config_document.hpp"
#include "model/routing.hpp"
#include "model/server.hpp"

namespace vorna::core::xray {

// The whole Xray-core configuration for one server: log, DNS, the statistics service on
// 127.0.0.1:<xray_stats_port> (inbound "api-in"), the local SOCKS and HTTP inbounds, the
// outbounds "proxy" (first, so unmatched traffic is proxied), "direct" and "block", and the
// routing rules: the statistics rule, one rule per enabled routing rule in list order, and a
// final catch-all to "direct" when the default route is exactly "direct".
// The only failure is build_outbound's refusal, returned unchanged. Pure: no side effects.
ConfigResult build_config(const model::Server& server, std::uint16_t socks_port, std::uint16_t http_port,
                          std::span<const model::RoutingRule> rules, const std::string& default_route,
                          const BuildOptions& options = {});

// The two local inbounds "socks-in" and "http-in", shared with the custom merge.
nlohmann::json socks_inbound(std::uint16_t socks_port);
nlohmann::json http_inbound(std::uint16_t http_port);

// The "dns" member, shared with the custom merge.
nlohmann::json dns_block(const BuildOptions& options = {});

// The statistics service, shared with the custom merge: the inbound "api-in" on
// 127.0.0.1:<stats_port>, the "api" member naming the service, and the routing rule that hands
// the inbound's traffic to it (first, so that no other rule takes it).
nlohmann::json api_inbound(std::uint16_t stats_port);
nlohmann::json api_block();
nlohmann::json api_rule();

// "stats" (the counters) and "policy" (every inbound and outbound counter switched on), shared
// with the custom merge.
nlohmann::json stats_block();
nlohmann::json policy_block();

}  // namespace vorna::core::xray
