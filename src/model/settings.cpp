#include "model/settings.hpp"

namespace vorna::model {

std::string default_style() { return "default"; }
std::string default_vpn_mode() { return "proxy"; }
std::string default_animation() { return "smooth"; }

Settings Settings::make_default() {
  return Settings{
      .theme = "dark",
      .style = default_style(),
      .socks_port = 10808,
      .http_port = 10809,
      .auto_connect = false,
      .language = "en",
      .vpn_mode = default_vpn_mode(),
      .auto_reconnect = default_auto_reconnect,
      .hwid_enabled = default_hwid_enabled,
      .animation = default_animation(),
  };
}

}  // namespace vorna::model
