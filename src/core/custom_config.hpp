#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/config_constants.hpp"
#include "core/config_document.hpp"
#include "model/boxed.hpp"
#include "model/enums.hpp"
#include "model/routing.hpp"

namespace vorna::core::manager {

// The document a custom server is started with: the user's own JSON (`json_config`), less
// what the program keeps for itself (custom_owned.hpp: whatever listens, serves, reads or
// writes files, creates interfaces or calls out on its own, at every depth), with the
// program's own members put in their place. For Xray-core the SOCKS and HTTP inbounds, the
// statistics counters, their policy and the statistics service with its inbound and routing
// rule (custom_statistics.hpp), and the DNS block when the document has no "dns" member (one
// holding null counts as present); for
// sing-box the SOCKS and HTTP inbounds (and a TUN inbound in TUN mode), the DNS and route
// blocks and the control interface with the options' secret. A document that is not a JSON
// object comes back unchanged. Everything else stays as the user wrote it.
// Fails with "Custom protocol requires a JSON config" when there is no text, and with
// "Invalid JSON config: {}" (the description ends with the line and column) when the text is
// not exactly one JSON value nested at most json::max_document_depth deep. Never throws.
ConfigResult merge_custom_config(const model::Boxed<std::string>& json_config, model::CoreType core,
                                 std::uint16_t socks_port, std::uint16_t http_port, bool tun,
                                 std::span<const model::RoutingRule> rules, const std::string& default_route,
                                 const BuildOptions& options = {});

}  // namespace vorna::core::manager
