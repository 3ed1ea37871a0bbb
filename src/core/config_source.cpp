#include "core/config_source.hpp"

#include "core/custom_config.hpp"
#include "core/singbox_config.hpp"
#include "core/xray_config.hpp"

namespace vorna::core {

ConfigSource builder_config_source(BuildOptions options) {
  return [options](const ConfigRequest& request) -> std::expected<ProducedConfig, std::string> {
    if (request.server.protocol == model::Protocol::custom) {
      auto merged = manager::merge_custom_config(request.server.json_config, request.core_type, request.socks_port,
                                                 request.http_port, request.tun, request.rules,
                                                 request.default_route, options);
      if (!merged) return std::unexpected(merged.error());
      return ProducedConfig{std::move(*merged), true};
    }
    auto built = request.core_type == model::CoreType::Xray
                     ? xray::build_config(request.server, request.socks_port, request.http_port, request.rules,
                                          request.default_route, options)
                     : singbox::build_config(request.server, request.socks_port, request.http_port, request.tun,
                                             request.rules, request.default_route, options);
    if (!built) return std::unexpected(built.error());
    return ProducedConfig{std::move(*built), false};
  };
}

}  // namespace vorna::core
