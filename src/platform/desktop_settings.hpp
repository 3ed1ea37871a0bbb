#pragma once

// Whose proxy settings the user's desktop reads, from the names in XDG_CURRENT_DESKTOP. The
// system-proxy switch writes only settings that the desktop's own settings read, and downloads
// follow the same settings; every desktop not in the table is set by hand.

#include <array>
#include <string>
#include <string_view>

namespace vorna::platform {

enum class DesktopSettings {
  gnome,    // org.gnome.system.proxy (GSettings)
  kde,      // kioslaverc's "Proxy Settings" group
  by_hand,  // nothing the program can write: the user sets the proxy
};

struct DesktopRow {
  std::string_view name;  // as XDG_CURRENT_DESKTOP lists it (the menu specification's names)
  DesktopSettings settings;
  std::string_view reason;  // where the desktop's own settings keep the proxy
};

inline constexpr std::array desktop_rows{
    DesktopRow{"GNOME", DesktopSettings::gnome, "GNOME Settings' network panel edits org.gnome.system.proxy"},
    DesktopRow{"Unity", DesktopSettings::gnome, "unity-control-center's network panel edits org.gnome.system.proxy"},
    DesktopRow{"X-Cinnamon", DesktopSettings::gnome,
               "cinnamon-control-center's network panel edits org.gnome.system.proxy"},
    DesktopRow{"Cinnamon", DesktopSettings::gnome,
               "cinnamon-control-center's network panel edits org.gnome.system.proxy"},
    DesktopRow{"Budgie", DesktopSettings::gnome,
               "budgie-control-center, GNOME Settings' fork, edits org.gnome.system.proxy"},
    DesktopRow{"Pantheon", DesktopSettings::gnome, "the network plug's proxy page edits org.gnome.system.proxy"},
    DesktopRow{"MATE", DesktopSettings::gnome,
               "mate-network-properties shares GNOME's proxy settings, org.gnome.system.proxy"},
    DesktopRow{"KDE", DesktopSettings::kde, "Plasma's proxy page writes kioslaverc, which KIO reads"},
    DesktopRow{"XFCE", DesktopSettings::by_hand, "Xfce's settings have no proxy page"},
    DesktopRow{"LXQt", DesktopSettings::by_hand, "LXQt keeps no proxy setting that programs share"},
    DesktopRow{"LXDE", DesktopSettings::by_hand, "LXDE's settings have no proxy page"},
    DesktopRow{"sway", DesktopSettings::by_hand, "a window manager: no desktop settings"},
    DesktopRow{"i3", DesktopSettings::by_hand, "a window manager: no desktop settings"},
    DesktopRow{"Hyprland", DesktopSettings::by_hand, "a compositor: no desktop settings"},
};

// The first name of the colon-separated list that the table holds decides, as the list is
// ordered from the most to the least specific name ("ubuntu:GNOME" is GNOME). A list that
// names none of them, and an empty one, is set by hand.
DesktopSettings desktop_settings(std::string_view current_desktop);

// This process's XDG_CURRENT_DESKTOP; empty when it is not set.
std::string current_desktop();

}  // namespace vorna::platform
