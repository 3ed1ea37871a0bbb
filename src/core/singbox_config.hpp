#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/config_constants.hpp"
#include "core/config_document.hpp"
#include "model/routing.hpp"
#include "model/server.hpp"

namespace vorna::core::singbox {

// The whole sing-box configuration for one server: log, the DNS block, the local SOCKS and
// HTTP inbounds (and the TUN inbound in TUN mode), the outbounds "proxy" and "direct", the
// WireGuard endpoint "wg-ep" for a WireGuard server with settings, the route block and the
// clash_api control interface on 127.0.0.1:<clash_api_port> (control_block). The error path hands on the
// refusal of build_outbound (a server sing-box cannot carry). Pure: no side effects.
ConfigResult build_config(const model::Server& server, std::uint16_t socks_port, std::uint16_t http_port, bool tun,
                          std::span<const model::RoutingRule> rules, const std::string& default_route,
                          const BuildOptions& options = {});

// Parts shared with the custom merge.
nlohmann::json socks_inbound(std::uint16_t socks_port);
nlohmann::json http_inbound(std::uint16_t http_port);
nlohmann::json tun_inbound();

// "dns": in proxy mode a local resolver and a plain remote one; in TUN mode DNS over HTTPS
// through the proxy, resolved by a plain direct server, with AAAA, NB, NBSTAT and .lan
// queries refused.
nlohmann::json dns_block(bool tun, const BuildOptions& options = {});

// "experimental": only the clash_api controller on 127.0.0.1:<clash_api_port>, with the
// secret of the options when there is one.
nlohmann::json control_block(const BuildOptions& options = {});

// "route": sniffing, DNS hijacking, the TUN-only multicast and NetBIOS refusals, one rule per
// enabled routing rule, and "final" = "direct" only for the default route "direct".
nlohmann::json route_block(bool tun, std::span<const model::RoutingRule> rules, const std::string& default_route);

}  // namespace vorna::core::singbox
