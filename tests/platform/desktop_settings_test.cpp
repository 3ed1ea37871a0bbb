// The desktop table: which proxy settings each desktop's own settings read.
#include "platform/desktop_settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vorna::platform {
namespace {

TEST(DesktopSettings, EachDesktopGetsTheSettingsItsOwnPanelsRead) {
  struct Case {
    std::string_view desktop;
    DesktopSettings settings;
  };
  const std::vector<Case> cases{
      {"GNOME", DesktopSettings::gnome},
      {"Unity", DesktopSettings::gnome},
      {"X-Cinnamon", DesktopSettings::gnome},
      {"Cinnamon", DesktopSettings::gnome},
      {"Budgie", DesktopSettings::gnome},
      {"Pantheon", DesktopSettings::gnome},
      {"MATE", DesktopSettings::gnome},
      {"KDE", DesktopSettings::kde},
      {"XFCE", DesktopSettings::by_hand},
      {"LXQt", DesktopSettings::by_hand},
      {"LXDE", DesktopSettings::by_hand},
      {"sway", DesktopSettings::by_hand},
      {"i3", DesktopSettings::by_hand},
      {"Hyprland", DesktopSettings::by_hand},
      // Lists as sessions set them: the first name the table holds decides.
      {"ubuntu:GNOME", DesktopSettings::gnome},
      {"GNOME-Flashback:GNOME", DesktopSettings::gnome},
      {"Budgie:GNOME", DesktopSettings::gnome},
      {"Unity:Unity7:ubuntu", DesktopSettings::gnome},
      {"XFCE:GNOME", DesktopSettings::by_hand},
      {"KDE:GNOME", DesktopSettings::kde},
      {"pop:GNOME", DesktopSettings::gnome},
      {"::KDE", DesktopSettings::kde},
      // Unknown names, parts of names, other cases and nothing at all: by hand.
      {"Enlightenment", DesktopSettings::by_hand},
      {"X-KDE-ish", DesktopSettings::by_hand},
      {"GNOMEish", DesktopSettings::by_hand},
      {"gnome", DesktopSettings::by_hand},
      {"ubuntu", DesktopSettings::by_hand},
      {"", DesktopSettings::by_hand},
      {":", DesktopSettings::by_hand},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_settings(c.desktop), c.settings) << c.desktop;
  // Every row of the table is a case above, with the same answer.
  for (const auto& row : desktop_rows) {
    auto found = std::ranges::find(cases, row.name, &Case::desktop);
    ASSERT_NE(found, cases.end()) << row.name;
    EXPECT_EQ(found->settings, row.settings) << row.name;
    EXPECT_FALSE(row.reason.empty()) << row.name;
  }
}

}  // namespace
}  // namespace vorna::platform
