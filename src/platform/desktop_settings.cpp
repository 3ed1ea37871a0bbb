#include "platform/desktop_settings.hpp"

#include <algorithm>
#include <cstdlib>

namespace vorna::platform {

DesktopSettings desktop_settings(std::string_view current_desktop) {
  while (!current_desktop.empty()) {
    const auto end = current_desktop.find(':');
    const std::string_view name = current_desktop.substr(0, end);
    const auto* row =
        std::ranges::find_if(desktop_rows, [name](const DesktopRow& candidate) { return candidate.name == name; });
    if (row != desktop_rows.end()) return row->settings;
    if (end == std::string_view::npos) break;
    current_desktop.remove_prefix(end + 1);
  }
  return DesktopSettings::by_hand;
}

std::string current_desktop() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return desktop != nullptr ? desktop : "";
}

}  // namespace vorna::platform
