#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

// The program's own statistics service in a custom Xray-core document: what the builder
// writes for its own documents (core/xray_config.hpp), so that the traffic totals read the
// custom server's traffic too.
namespace vorna::core::manager {

// Into an Xray-core document object whose "api" and "inbounds" the table has dropped: the
// "api" member, the "api-in" inbound (after the SOCKS and HTTP ones) on `stats_port`, and the
// routing rule for it ahead of the user's rules. Whatever else of the document names the
// service or its inbound goes: outbounds tagged "api" or "api-in", loopback outbounds into
// "api-in", and routing rules sending traffic to "api" or taking it from "api-in".
void add_statistics_service(nlohmann::json& document, std::uint16_t socks_port, std::uint16_t http_port,
                            std::uint16_t stats_port);

}  // namespace vorna::core::manager
