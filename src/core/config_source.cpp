#include "core/config_source.hpp"

#include "core/custom_config.hpp"
#include "core/singbox_refusal.hpp"
#include "core/singbox_config.hpp"
#include "core/xray_config.hpp"
#include "core/xray_outbound.hpp"

namespace vorna::core {

ConfigSource builder_config_source(BuildOptions options) {
  return [options](const ConfigRequest& request) -> std::expected<ProducedConfig, std::string> {
    BuildOptions start_options = options;
    start_options.control_secret = request.control_secret;
    if (request.server.protocol == model::Protocol::custom) {
      auto merged = manager::merge_custom_config(request.server.json_config, request.core_type, request.socks_port,
                                                 request.http_port, request.tun, request.rules,
                                                 request.default_route, start_options);
      if (!merged) return std::unexpected(merged.error());
      return ProducedConfig{std::move(*merged), true};
    }
    auto built = request.core_type == model::CoreType::Xray
                     ? xray::build_config(request.server, request.socks_port, request.http_port, request.rules,
                                          request.default_route, start_options)
                     : singbox::build_config(request.server, request.socks_port, request.http_port, request.tun,
                                             request.rules, request.default_route, start_options);
    if (!built) return std::unexpected(built.error());
    auto hint = request.core_type == model::CoreType::Xray ? xray::start_hint(request.server)
                                                           : singbox::start_hint(request.server);
    return ProducedConfig{std::move(*built), false, std::move(hint)};
  };
}

}  // namespace vorna::core
