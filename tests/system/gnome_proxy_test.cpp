#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "log_capture.hpp"
#include "platform/plain_run.hpp"
#include "system/gnome_plan.hpp"
#include "system/gnome_runs.hpp"
#include "system/kept_proxy.hpp"
#include "system/proxy_setter.hpp"
#include "temp_folder.hpp"

namespace vorna::system {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using vorna::testing::TempFolder;
using vorna::testing::write_bytes;

// The GNOME switch's own faults and its choice, over real gsettings and the keyfile backend
// in a private configuration folder (the contract every store keeps: proxy_switch_test.cpp).
class GnomeProxy : public ::testing::Test {
 protected:
  GnomeProxy() { fs::create_directories(folder_ / "data"); }

  std::vector<std::string> environment() const {
    return {"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + (folder_ / "config").string()};
  }
  ProxySetterOptions options(std::uint16_t expected_port = 10809) const {
    return {.data_dir = folder_ / "data",
            .expected_port = expected_port,
            .current_desktop = std::nullopt,
            .gsettings_keyfile = folder_ / "config" / "glib-2.0" / "settings" / "keyfile",
            .environment = environment()};
  }
  std::string gsettings(std::vector<std::string> args) const {
    auto result = platform::plain_run({.program = "gsettings", .args = std::move(args), .environment = environment()});
    if (!result || result->exit_code != 0) throw std::runtime_error("gsettings failed");
    auto out = result->out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string get(gnome_plan::Key key) const { return gsettings(gnome_plan::get_arguments(key)); }
  void set(gnome_plan::Key key, std::string value) const { gsettings(gnome_plan::set_arguments(key, std::move(value))); }
  static std::unique_ptr<KeptProxySetter> runs_setter(const ProxySetterOptions& options) {
    return std::make_unique<KeptProxySetter>("vorna::system::proxy_setter::gnome",
                                             std::make_unique<GnomeRunStore>(options), nullptr, options);
  }
  fs::path saved_file() const { return folder_ / "data" / "proxy_before.json"; }
  fs::path stand_in(std::string_view body) const {
    auto path = folder_ / "gsettings-stand-in";
    write_bytes(path, "#!/bin/sh\n" + std::string(body) + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  TempFolder folder_{"gnome-proxy"};
};

TEST_F(GnomeProxy, FailingRunsFailTheSwitch) {
  struct Case {
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases{
      {"exit 1", "gsettings exited with status 1"},
      {"exit 3", "gsettings exited with status 3"},
      {"exec sleep 30", "did not finish within 300 ms"},
  };
  for (const auto& [body, message] : cases) {
    auto options = this->options();
    options.gsettings = stand_in(body);
    options.run_limit = std::chrono::milliseconds(300);
    auto setter = runs_setter(options);
    auto enabled = setter->enable("127.0.0.1", 10809);
    ASSERT_FALSE(enabled.has_value()) << body;
    EXPECT_THAT(enabled.error(), HasSubstr(message));
    auto disabled = setter->disable();
    ASSERT_FALSE(disabled.has_value()) << body;
    EXPECT_THAT(disabled.error(), HasSubstr(message));
  }
  auto options = this->options();
  options.gsettings = folder_ / "no-such-program";
  EXPECT_THAT(runs_setter(options)->enable("127.0.0.1", 1).error(), HasSubstr("could not be started"));
}

TEST_F(GnomeProxy, AChangeThatNeverReachesTheStoreIsAFailure) {
  // Each gsettings run of the memory backend has a store of its own, as a dconf client
  // without a session bus effectively has: the set exits 0, the value is gone.
  auto options = this->options();
  options.environment = {"GSETTINGS_BACKEND=memory"};
  auto enabled = runs_setter(options)->enable("127.0.0.1", 10809);
  ASSERT_FALSE(enabled.has_value());
  EXPECT_EQ(enabled.error(), "the system proxy settings did not take effect");
}

TEST_F(GnomeProxy, WithoutTheSchemaConnectingStillWorks) {
  fs::create_directories(folder_ / "no-schemas");
  auto options = this->options();
  options.environment.push_back("XDG_DATA_DIRS=" + (folder_ / "no-schemas").string());
  vorna::testing::LogCapture log("vorna::system::proxy_setter");
  options.current_desktop = "GNOME";
  auto setter = make_proxy_setter(options);
  EXPECT_EQ(dynamic_cast<KeptProxySetter*>(setter.get()), nullptr);
  ASSERT_TRUE(setter->enable("127.0.0.1", 10809).has_value());
  // The window tells the user once.
  EXPECT_TRUE(setter->first_time_by_hand());
  EXPECT_FALSE(setter->first_time_by_hand());
  ASSERT_TRUE(setter->disable().has_value());
  EXPECT_EQ(get(gnome_plan::mode_key), "'none'");
  EXPECT_FALSE(fs::exists(saved_file()));
  auto warnings = log.at_level(spdlog::level::warn);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[1], HasSubstr("127.0.0.1:10809"));
}

TEST_F(GnomeProxy, OnlyDesktopsThatReadTheGnomeKeysGetThem) {
  // The schema is installed here, as it is wherever the web engine is: that alone chooses
  // nothing.
  for (std::string desktop : {"GNOME", "ubuntu:GNOME", "X-Cinnamon", "MATE", "Budgie:GNOME"}) {
    auto options = this->options();
    options.current_desktop = desktop;
    auto setter = make_proxy_setter(options);
    ASSERT_NE(dynamic_cast<KeptProxySetter*>(setter.get()), nullptr) << desktop;
    EXPECT_FALSE(setter->first_time_by_hand()) << desktop;
    ASSERT_TRUE(setter->enable("127.0.0.1", 10809).has_value()) << desktop;
    EXPECT_EQ(get(gnome_plan::mode_key), "'manual'") << desktop;
    ASSERT_TRUE(setter->disable().has_value()) << desktop;
    EXPECT_EQ(get(gnome_plan::mode_key), "'none'") << desktop;
  }
  fs::remove_all(folder_ / "config");
  // A KDE desktop without its settings programs is set by hand too.
  for (std::string desktop : {"XFCE", "LXQt", "sway", "i3", "Enlightenment", "", "KDE"}) {
    vorna::testing::LogCapture log("vorna::system::proxy_setter");
    auto options = this->options();
    options.current_desktop = desktop;
    options.kreadconfig = folder_ / "no-such-program";
    auto setter = make_proxy_setter(options);
    EXPECT_EQ(dynamic_cast<KeptProxySetter*>(setter.get()), nullptr) << desktop;
    ASSERT_TRUE(setter->enable("127.0.0.1", 10809).has_value()) << desktop;
    EXPECT_TRUE(setter->first_time_by_hand()) << desktop;
    ASSERT_TRUE(setter->disable().has_value()) << desktop;
    EXPECT_FALSE(fs::exists(options.gsettings_keyfile)) << desktop;
    EXPECT_FALSE(fs::exists(saved_file())) << desktop;
    auto warnings = log.at_level(spdlog::level::warn);
    ASSERT_EQ(warnings.size(), 2u) << desktop;
    EXPECT_THAT(warnings[0], HasSubstr("\"" + desktop + "\""));
    EXPECT_THAT(warnings[1], HasSubstr("127.0.0.1:10809"));
  }
}

}  // namespace
}  // namespace vorna::system
