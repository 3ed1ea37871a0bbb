#pragma once

// The application's fixed configuration: identity, the one window, the origin of its pages.
// Nothing here is read from a file; users' settings live in state.json.

#include <string_view>

namespace vorna::shell {

struct PackageInfo {
  std::string_view product_name = "Vorna";
  std::string_view version = "1.0.2";
  std::string_view identifier = "com.cordane.vorna";
  std::string_view description = "Fast VPN client for xray/sing-box";
  std::string_view authors = "Cordane";
  std::string_view package_name = "vorna";
};

struct WindowOptions {
  std::string_view label = "main";
  std::string_view title = "Vorna";
  std::string_view page = "index.html";
  int width = 960;
  int height = 640;
  int min_width = 700;
  int min_height = 500;
  bool resizable = true;
  bool decorations = true;
  bool focus = true;
  bool visible = true;
  bool incognito = false;            // the web view keeps its storage between runs
  bool zoom_hotkeys_enabled = false;
  bool drag_drop_enabled = true;     // files dropped on the window are taken and ignored
};

inline constexpr PackageInfo package_info{};
inline constexpr WindowOptions main_window{};

// Our pages are served from a custom scheme of our own; "vorna" itself is the deep-link scheme.
inline constexpr std::string_view page_scheme = "vorna-app";
inline constexpr std::string_view page_host = "localhost";
inline constexpr std::string_view page_origin = "vorna-app://localhost";
// The deep-link plugin's one desktop scheme.
inline constexpr std::string_view deep_link_scheme = "vorna";

}  // namespace vorna::shell
