#pragma once

#include <cstdint>
#include <string>

namespace vorna::model {

std::string default_style();     // "default"
std::string default_vpn_mode();  // "proxy"; also the default of AppState::default_route
std::string default_animation(); // "smooth"
inline constexpr bool default_auto_reconnect = false;
inline constexpr bool default_hwid_enabled = true;

struct Settings {
  std::string theme;
  std::string style;
  std::uint16_t socks_port = 0;
  std::uint16_t http_port = 0;
  bool auto_connect = false;
  std::string language;
  std::string vpn_mode;
  bool auto_reconnect = false;
  bool hwid_enabled = true;
  std::string animation;

  // The settings of a fresh state: "dark", "default", 10808, 10809, false, "en", "proxy",
  // false, true, "smooth".
  static Settings make_default();

  // Only the exact text "tun" selects TUN mode.
  bool tun_mode() const { return vpn_mode == "tun"; }

  bool operator==(const Settings&) const = default;
};

}  // namespace vorna::model
