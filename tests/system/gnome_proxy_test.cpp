#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "log_capture.hpp"
#include "platform/plain_run.hpp"
#include "system/gnome_plan.hpp"
#include "system/gnome_proxy.hpp"
#include "system/proxy_setter.hpp"
#include "temp_folder.hpp"

namespace vorna::system {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vorna::testing::TempFolder;
using vorna::testing::write_bytes;

// Real gsettings over the keyfile backend in a private configuration folder; every value is
// read back by a gsettings process of its own.
class GnomeProxy : public ::testing::Test {
 protected:
  GnomeProxy() { fs::create_directories(folder_ / "data"); }

  std::vector<std::string> environment() const {
    return {"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + (folder_ / "config").string()};
  }
  ProxySetterOptions options(std::uint16_t expected_port = 10809) const {
    return {.data_dir = folder_ / "data", .expected_port = expected_port, .environment = environment()};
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
  gnome_plan::Settings current() const {
    gnome_plan::Settings settings;
    for (const auto& field : gnome_plan::fields) settings.*field.member = get(field.key);
    return settings;
  }
  void set_users_own_proxy() const {
    set(gnome_plan::http_host_key, "'proxy.corp'");
    set(gnome_plan::http_port_key, "3128");
    set(gnome_plan::https_host_key, "'secure.corp'");
    set(gnome_plan::https_port_key, "3129");
    set(gnome_plan::ignore_hosts_key, "['corp.example', 'localhost']");
    set(gnome_plan::mode_key, "'manual'");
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

TEST_F(GnomeProxy, EnablePointsHttpAndHttpsAtThePortAndDisableGoesBack) {
  auto before = current();
  ASSERT_EQ(before.mode, "'none'");
  auto setter = make_proxy_setter(options());
  ASSERT_NE(dynamic_cast<GnomeProxySetter*>(setter.get()), nullptr);
  vorna::testing::LogCapture log("vorna::system::proxy_setter::gnome");

  ASSERT_TRUE(setter->enable("127.0.0.1", 10809).has_value());
  EXPECT_EQ(current(), gnome_plan::ours("127.0.0.1", 10809));
  EXPECT_EQ(get(gnome_plan::ignore_hosts_key),
            "['localhost', '127.0.0.0/8', '::1', '10.0.0.0/8', '172.16.0.0/12', '192.168.0.0/16']");
  struct stat info {};
  ASSERT_EQ(::stat(saved_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Enabling again, also on a new port, keeps what the user had.
  ASSERT_TRUE(setter->enable("127.0.0.1", 10809).has_value());
  ASSERT_TRUE(setter->enable("127.0.0.1", 10900).has_value());
  EXPECT_EQ(get(gnome_plan::https_port_key), "10900");

  ASSERT_TRUE(setter->disable().has_value());
  EXPECT_EQ(current(), before);
  EXPECT_FALSE(fs::exists(saved_file()));
  EXPECT_THAT(log.at_level(spdlog::level::info),
              ElementsAre("Setting system proxy to 127.0.0.1:10809", "System proxy enabled: 127.0.0.1:10809",
                          "Setting system proxy to 127.0.0.1:10809", "System proxy enabled: 127.0.0.1:10809",
                          "Setting system proxy to 127.0.0.1:10900", "System proxy enabled: 127.0.0.1:10900",
                          "Disabling system proxy", "System proxy disabled"));
}

TEST_F(GnomeProxy, TheUsersOwnProxyComesBackAndIsNeverTouchedOtherwise) {
  set_users_own_proxy();
  auto users = current();
  {
    // Closing the program without having connected disables: the user's proxy stays.
    GnomeProxySetter setter(options());
    ASSERT_TRUE(setter.disable().has_value());
    EXPECT_EQ(current(), users);
  }
  {
    GnomeProxySetter setter(options());
    ASSERT_TRUE(setter.enable("127.0.0.1", 10809).has_value());
    EXPECT_EQ(get(gnome_plan::http_host_key), "'127.0.0.1'");
  }
  // A later run (after a crash of this one) still knows the settings as ours by the stored
  // port, and brings the user's back.
  GnomeProxySetter later(options(10809));
  ASSERT_TRUE(later.disable().has_value());
  EXPECT_EQ(current(), users);
  EXPECT_FALSE(fs::exists(saved_file()));
  ASSERT_TRUE(later.disable().has_value());
  EXPECT_EQ(current(), users);
}

TEST_F(GnomeProxy, SettingsChangedByTheUserWhileConnectedAreLeftAlone) {
  GnomeProxySetter setter(options());
  ASSERT_TRUE(setter.enable("127.0.0.1", 10809).has_value());
  set(gnome_plan::http_host_key, "'other.proxy'");
  ASSERT_TRUE(setter.disable().has_value());
  EXPECT_EQ(get(gnome_plan::mode_key), "'manual'");
  EXPECT_EQ(get(gnome_plan::http_host_key), "'other.proxy'");
}

TEST_F(GnomeProxy, DamagedSavedSettingsFallBackToModeNone) {
  GnomeProxySetter setter(options());
  ASSERT_TRUE(setter.enable("127.0.0.1", 10809).has_value());
  write_bytes(saved_file(), "{\"mode\": ");
  ASSERT_TRUE(setter.disable().has_value());
  EXPECT_EQ(get(gnome_plan::mode_key), "'none'");
  EXPECT_FALSE(fs::exists(saved_file()));
}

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
    GnomeProxySetter setter(options);
    auto enabled = setter.enable("127.0.0.1", 10809);
    ASSERT_FALSE(enabled.has_value()) << body;
    EXPECT_THAT(enabled.error(), HasSubstr(message));
    auto disabled = setter.disable();
    ASSERT_FALSE(disabled.has_value()) << body;
    EXPECT_THAT(disabled.error(), HasSubstr(message));
  }
  auto options = this->options();
  options.gsettings = folder_ / "no-such-program";
  EXPECT_THAT(GnomeProxySetter(options).enable("127.0.0.1", 1).error(), HasSubstr("could not be started"));
}

TEST_F(GnomeProxy, AChangeThatNeverReachesTheStoreIsAFailure) {
  // Each gsettings run of the memory backend has a store of its own, as a dconf client
  // without a session bus effectively has: the set exits 0, the value is gone.
  auto options = this->options();
  options.environment = {"GSETTINGS_BACKEND=memory"};
  GnomeProxySetter setter(options);
  auto enabled = setter.enable("127.0.0.1", 10809);
  ASSERT_FALSE(enabled.has_value());
  EXPECT_EQ(enabled.error(), "the system proxy settings did not take effect");
}

TEST_F(GnomeProxy, WithoutTheSchemaConnectingStillWorks) {
  fs::create_directories(folder_ / "no-schemas");
  auto options = this->options();
  options.environment.push_back("XDG_DATA_DIRS=" + (folder_ / "no-schemas").string());
  vorna::testing::LogCapture log("vorna::system::proxy_setter");
  auto setter = make_proxy_setter(options);
  EXPECT_EQ(dynamic_cast<GnomeProxySetter*>(setter.get()), nullptr);
  ASSERT_TRUE(setter->enable("127.0.0.1", 10809).has_value());
  ASSERT_TRUE(setter->disable().has_value());
  EXPECT_EQ(get(gnome_plan::mode_key), "'none'");
  EXPECT_FALSE(fs::exists(saved_file()));
  auto warnings = log.at_level(spdlog::level::warn);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[1], HasSubstr("127.0.0.1:10809"));
}

}  // namespace
}  // namespace vorna::system
