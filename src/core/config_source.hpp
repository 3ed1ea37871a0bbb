#pragma once

// Where the core start gets the document for a server: the builders, or the custom merge for
// a server of protocol custom. Tests hand the manager a source of their own.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/config_constants.hpp"
#include "model/enums.hpp"
#include "model/routing.hpp"
#include "model/server.hpp"

namespace vorna::core {

struct ConfigRequest {
  const model::Server& server;
  model::CoreType core_type;
  std::uint16_t socks_port;
  std::uint16_t http_port;
  bool tun;
  std::span<const model::RoutingRule> rules;
  const std::string& default_route;
  // The secret of sing-box's control interface for this start (empty: none).
  std::string_view control_secret = {};
};

struct ProducedConfig {
  nlohmann::json document;
  bool merged = false;  // a custom server's own document: its write failure names the merge
  // Added to the message when the core exits at start: what may be refused, and the way out.
  std::string start_hint = {};
};

using ConfigSource = std::function<std::expected<ProducedConfig, std::string>(const ConfigRequest&)>;

// The real builders: the custom merge for a custom server, else the builder of the core type.
ConfigSource builder_config_source(BuildOptions options = {});

}  // namespace vorna::core
