#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>

#include "log_capture.hpp"
#include "restore_probe.hpp"
#include "platform/plain_run.hpp"
#include "system/gnome_gio.hpp"
#include "system/gnome_plan.hpp"
#include "system/gnome_runs.hpp"
#include "system/kde_plan.hpp"
#include "system/kde_proxy.hpp"
#include "system/kept_proxy.hpp"
#include "temp_folder.hpp"

// The contract of the system-proxy switch, the same for every desktop's store: the user's own
// settings are kept and put back, every write is read back, and a kept file never overwrites
// settings newer than itself. The stores are the real ones (GIO's keyfile store, gsettings,
// Debian's kwriteconfig5 and kreadconfig5) over a private configuration folder; every value
// is checked by a program of its own, never by the store under test.

namespace vorna::system {
namespace {

namespace fs = std::filesystem;
using vorna::testing::TempFolder;
using vorna::testing::write_bytes;

enum class Store { gnome_gio, gnome_runs, kde };

std::string store_name(const ::testing::TestParamInfo<Store>& info) {
  switch (info.param) {
    case Store::gnome_gio: return "GnomeGio";
    case Store::gnome_runs: return "GnomeRuns";
    case Store::kde: return "Kde";
  }
  return "unknown";
}

class ProxySwitch : public ::testing::TestWithParam<Store> {
 protected:
  ProxySwitch() { fs::create_directories(folder_ / "data"); }

  bool kde() const { return GetParam() == Store::kde; }
  std::vector<std::string> environment() const {
    return {"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + (folder_ / "config").string()};
  }
  ProxySetterOptions options(std::uint16_t expected_port) const {
    return {.data_dir = folder_ / "data",
            .expected_port = expected_port,
            .current_desktop = std::nullopt,
            .gsettings_keyfile = folder_ / "config" / "glib-2.0" / "settings" / "keyfile",
            .environment = environment()};
  }
  std::unique_ptr<ProxyStore> store(const ProxySetterOptions& options) const {
    switch (GetParam()) {
      case Store::gnome_gio: return GnomeGioStore::create(options);
      case Store::gnome_runs: return std::make_unique<GnomeRunStore>(options);
      case Store::kde: return std::make_unique<KdeStore>(options);
    }
    return nullptr;
  }
  // A setter as the program makes one: for the GIO store, gsettings runs serve the hooks.
  std::unique_ptr<KeptProxySetter> setter(std::uint16_t expected_port = 10809) const {
    auto options = this->options(expected_port);
    auto main = store(options);
    if (!main) throw std::runtime_error("the store is not available");
    std::unique_ptr<ProxyStore> hook;
    if (GetParam() == Store::gnome_gio) hook = std::make_unique<GnomeRunStore>(options);
    return std::make_unique<KeptProxySetter>("vorna::system::proxy_setter::test", std::move(main), std::move(hook),
                                             options);
  }

  std::optional<std::string> run(std::string program, std::vector<std::string> args) const {
    auto result = platform::plain_run({.program = std::move(program), .args = std::move(args), .environment = environment()});
    if (!result || result->exit_code != 0) throw std::runtime_error("a settings program failed");
    auto out = result->out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // What is in force, read by the desktop's own program.
  ProxyValues current() const {
    ProxyValues values;
    if (kde()) {
      for (auto name : kde_plan::names) {
        auto out = run("kreadconfig5", kde_plan::read_arguments(name));
        values[std::string(name)] = out == kde_plan::not_set ? std::nullopt : out;
      }
    } else {
      for (const auto& field : gnome_plan::fields)
        values[std::string(field.name)] = run("gsettings", gnome_plan::get_arguments(field.key));
    }
    return values;
  }
  // The user's own settings, written by the desktop's own program.
  void set(const ProxyValues& values) const {
    if (kde()) {
      for (auto name : kde_plan::names) {
        if (values.contains(name)) run("kwriteconfig5", kde_plan::write_arguments(name, values.at(std::string(name))));
      }
    } else {
      for (const auto& args : gnome_plan::apply_runs(values)) run("gsettings", args);
    }
  }
  ProxyValues users_own(int which) const {
    const std::string n = std::to_string(which);
    if (kde())
      return {{"ProxyType", "1"},
              {"httpProxy", "http://proxy" + n + ".corp 3128"},
              {"httpsProxy", "http://secure" + n + ".corp 3129"},
              {"NoProxyFor", "corp.example,localhost"},
              {"ReversedException", "false"}};
    return {{"mode", "'manual'"},          {"http_host", "'proxy" + n + ".corp'"},   {"http_port", "3128"},
            {"https_host", "'secure" + n + ".corp'"}, {"https_port", "3129"}, {"ignore_hosts", "['corp.example', 'localhost']"}};
  }
  ProxyValues ours(std::uint16_t port) const {
    return kde() ? kde_plan::ours("127.0.0.1", port) : gnome_plan::ours("127.0.0.1", port);
  }
  // A value the user might change by hand while connected.
  std::pair<std::string, std::string> users_http_change() const {
    return kde() ? std::pair<std::string, std::string>{"httpProxy", "http://other.proxy 8080"}
                 : std::pair<std::string, std::string>{"http_host", "'other.proxy'"};
  }
  ProxyValues switched_off() const { return kde() ? kde_plan::off() : gnome_plan::off(); }
  std::optional<std::string> in_force(std::string_view name) const { return current().at(std::string(name)); }
  fs::path saved_file() const { return folder_ / "data" / "proxy_before.json"; }

  TempFolder folder_{"proxy-switch"};
};

TEST_P(ProxySwitch, EnableReadsBackAndDisablePutsTheUsersOwnBack) {
  set(users_own(1));
  const auto users = current();
  ASSERT_EQ(users, users_own(1));
  auto switcher = setter();
  vorna::testing::LogCapture log("vorna::system::proxy_setter::test");

  ASSERT_TRUE(switcher->enable("127.0.0.1", 10809).has_value());
  EXPECT_EQ(current(), ours(10809));
  struct stat info {};
  ASSERT_EQ(::stat(saved_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(switcher->points_at_us(), true);

  // Enabling again, also on a new port, keeps what the user had.
  ASSERT_TRUE(switcher->enable("127.0.0.1", 10809).has_value());
  ASSERT_TRUE(switcher->enable("127.0.0.1", 10900).has_value());
  EXPECT_EQ(current(), ours(10900));

  ASSERT_TRUE(switcher->disable().has_value());
  EXPECT_EQ(current(), users);
  EXPECT_FALSE(fs::exists(saved_file()));
  EXPECT_EQ(switcher->points_at_us(), false);
  // Disabling again, with the user's settings in force, touches nothing.
  ASSERT_TRUE(switcher->disable().has_value());
  EXPECT_EQ(current(), users);

  // The hooks' way brings the user's settings back too.
  ASSERT_TRUE(switcher->enable("127.0.0.1", 10809).has_value());
  ASSERT_TRUE(switcher->disable_in_hook().has_value());
  EXPECT_EQ(current(), users);
  EXPECT_THAT(log.at_level(spdlog::level::info),
              ::testing::IsSupersetOf({"Setting system proxy to 127.0.0.1:10900", "System proxy enabled: 127.0.0.1:10900",
                                       "Disabling system proxy", "System proxy disabled"}));
}

TEST_P(ProxySwitch, SettingsNeverChangedComeBackAsTheyWere) {
  const auto before = current();
  auto switcher = setter();
  ASSERT_TRUE(switcher->enable("127.0.0.1", 65535).has_value());
  EXPECT_EQ(current(), ours(65535));
  ASSERT_TRUE(switcher->disable().has_value());
  EXPECT_EQ(current(), before);
}

TEST_P(ProxySwitch, AKeptFileNeverOverwritesNewerSettingsOfTheUser) {
  {
    // A run that crashed while connected: its kept file and our settings stay behind.
    set(users_own(1));
    ASSERT_TRUE(setter()->enable("127.0.0.1", 10809).has_value());
    ASSERT_TRUE(fs::exists(saved_file()));
    // The user sets a proxy of their own by hand, then connects with a new run.
    set(users_own(2));
    auto later = setter(10809);
    ASSERT_TRUE(later->enable("127.0.0.1", 10809).has_value());
    ASSERT_TRUE(later->disable().has_value());
    EXPECT_EQ(current(), users_own(2));
  }
  {
    // The user changes their proxy during a connection; a port change switches ours on again.
    auto switcher = setter();
    ASSERT_TRUE(switcher->enable("127.0.0.1", 10809).has_value());
    set(users_own(3));
    ASSERT_TRUE(switcher->enable("127.0.0.1", 10900).has_value());
    ASSERT_TRUE(switcher->disable().has_value());
    EXPECT_EQ(current(), users_own(3));
  }
  {
    // A kept file left beside the user's own settings: closing the program drops it, and no
    // later switch puts it back.
    write_bytes(saved_file(), saved_settings_text(users_own(1)));
    auto switcher = setter();
    ASSERT_TRUE(switcher->disable().has_value());
    EXPECT_EQ(current(), users_own(3));
    EXPECT_FALSE(fs::exists(saved_file()));
  }
}

TEST_P(ProxySwitch, SettingsChangedByTheUserWhileConnectedAreLeftAlone) {
  auto switcher = setter();
  ASSERT_TRUE(switcher->enable("127.0.0.1", 10809).has_value());
  const auto [name, value] = users_http_change();
  set({{name, value}});
  ASSERT_TRUE(switcher->disable().has_value());
  EXPECT_EQ(in_force(name), value);
  EXPECT_EQ(in_force(kde() ? "ProxyType" : "mode"), kde() ? "1" : "'manual'");
}

TEST_P(ProxySwitch, ALaterRunKnowsOurSettingsByTheStoredPort) {
  set(users_own(1));
  ASSERT_TRUE(setter(10809)->enable("127.0.0.1", 10809).has_value());
  // Another stored port: the settings in force are not this run's.
  EXPECT_EQ(setter(10900)->points_at_us(), false);
  auto later = setter(10809);
  EXPECT_EQ(later->points_at_us(), true);
  ASSERT_TRUE(later->disable().has_value());
  EXPECT_EQ(current(), users_own(1));
}

TEST_P(ProxySwitch, ADamagedKeptFileSwitchesTheProxyOff) {
  set(users_own(1));
  auto switcher = setter();
  ASSERT_TRUE(switcher->enable("127.0.0.1", 10809).has_value());
  write_bytes(saved_file(), "{\"mode\": ");
  ASSERT_TRUE(switcher->disable().has_value());
  const auto [name, value] = *switched_off().begin();
  EXPECT_EQ(in_force(name), value);
  EXPECT_FALSE(fs::exists(saved_file()));
}

// A long ignore list of the user's, written straight into the desktop's own file: the
// desktop's programs take a value as one argument, which cannot be this long.
ProxyValues long_ignore_list(bool kde, std::size_t bytes, const fs::path& config) {
  std::string hosts;
  std::string gvariant = "[";
  for (int i = 0; hosts.size() < bytes; ++i) {
    const std::string host = "h" + std::to_string(i) + ".corp.example";
    if (!hosts.empty()) hosts += ",";
    hosts += host;
    if (gvariant.size() > 1) gvariant += ", ";
    gvariant += "'" + host + "'";
  }
  gvariant += "]";
  if (kde) {
    fs::create_directories(config);
    write_bytes(config / "kioslaverc", "[Proxy Settings]\nNoProxyFor=" + hosts +
                                           "\nProxyType=1\nReversedException=false\n"
                                           "httpProxy=http://proxy1.corp 3128\nhttpsProxy=http://secure1.corp 3129\n");
    return {{"ProxyType", "1"},
            {"httpProxy", "http://proxy1.corp 3128"},
            {"httpsProxy", "http://secure1.corp 3129"},
            {"NoProxyFor", hosts},
            {"ReversedException", "false"}};
  }
  fs::create_directories(config / "glib-2.0" / "settings");
  write_bytes(config / "glib-2.0" / "settings" / "keyfile",
              "[system/proxy]\nmode='manual'\nignore-hosts=" + gvariant +
                  "\n\n[system/proxy/http]\nhost='proxy1.corp'\nport=3128\n\n"
                  "[system/proxy/https]\nhost='secure1.corp'\nport=3129\n");
  return {{"mode", "'manual'"},          {"http_host", "'proxy1.corp'"}, {"http_port", "3128"},
          {"https_host", "'secure1.corp'"}, {"https_port", "3129"},       {"ignore_hosts", gvariant}};
}

TEST_P(ProxySwitch, ALongIgnoreListComesBackWholeOrTheConnectIsRefused) {
  // Through GIO any length goes back; the desktop's programs take each value as one argument,
  // so a value longer than one argument may be is refused before anything changes.
  const bool unbounded = GetParam() == Store::gnome_gio;
  for (std::size_t bytes : {std::size_t{100} << 10, std::size_t{200} << 10}) {
    SCOPED_TRACE(bytes);
    const ProxyValues users = long_ignore_list(kde(), bytes, folder_ / "config");
    ASSERT_EQ(current(), users);
    auto switcher = setter();
    auto enabled = switcher->enable("127.0.0.1", 10809);
    if (unbounded || bytes <= platform::longest_argument) {
      ASSERT_TRUE(enabled.has_value()) << enabled.error();
      EXPECT_EQ(current(), ours(10809));
      ASSERT_TRUE(switcher->disable().has_value());
      EXPECT_EQ(current(), users) << "the user's settings must come back exactly";
    } else {
      ASSERT_FALSE(enabled.has_value());
      EXPECT_THAT(enabled.error(), ::testing::HasSubstr("could not keep the current proxy settings: the setting "));
      EXPECT_THAT(enabled.error(), ::testing::HasSubstr("more than the 131071 that can be written back"));
      EXPECT_EQ(current(), users) << "a refused keep changes nothing";
    }
    EXPECT_FALSE(fs::exists(saved_file()));
  }
}

TEST_P(ProxySwitch, ALinkAtTheKeptFileIsReplacedAndItsTargetLeftAlone) {
  set(users_own(1));
  write_bytes(folder_ / "notes", "the user's own");
  fs::create_symlink(folder_ / "notes", saved_file());
  auto switcher = setter();
  ASSERT_TRUE(switcher->enable("127.0.0.1", 10809).has_value());
  EXPECT_FALSE(fs::is_symlink(saved_file()));
  EXPECT_EQ(vorna::testing::read_bytes(folder_ / "notes"), "the user's own");
  ASSERT_TRUE(switcher->disable().has_value());
  EXPECT_EQ(current(), users_own(1));

  // A link planted while connected is not read: the proxy goes off, the target stays as it was.
  ASSERT_TRUE(switcher->enable("127.0.0.1", 10809).has_value());
  write_bytes(folder_ / "planted", saved_settings_text(users_own(2)));
  fs::remove(saved_file());
  fs::create_symlink(folder_ / "planted", saved_file());
  ASSERT_TRUE(switcher->disable().has_value());
  const auto [name, value] = *switched_off().begin();
  EXPECT_EQ(in_force(name), value);
  EXPECT_EQ(vorna::testing::read_bytes(folder_ / "planted"), saved_settings_text(users_own(2)));
  EXPECT_EQ(vorna::testing::read_bytes(folder_ / "notes"), "the user's own");
}

// What the core's supervisor is handed puts back what the hook would: the user's own settings,
// when the program dies with ours in force, and nothing when the user changed them meanwhile.
TEST_P(ProxySwitch, TheSupervisorPutsBackWhatTheHookWouldWhenTheProgramDies) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (bool changed_by_user : {false, true}) {
    SCOPED_TRACE(changed_by_user ? "the user changed a value meanwhile" : "ours in force");
    set(users_own(1));
    auto switcher = setter();
    ASSERT_TRUE(switcher->enable("127.0.0.1", 10809).has_value());
    auto restore = switcher->restore_runs();
    ASSERT_TRUE(restore.has_value());
    auto expected = users_own(1);
    if (changed_by_user) {
      auto [name, value] = users_http_change();
      auto now = current();
      now[name] = value;
      set(now);
      expected = now;
    }
    const auto frame = folder_ / "frame";
    std::ofstream(frame, std::ios::binary | std::ios::trunc) << runtime::supervisor::restore_frame(restore);
    vorna::testing::RestoreProbe probe;
    probe.ask("hand " + frame.string());
    const pid_t supervisor = probe.supervisor();
    probe.kill();
    ASSERT_TRUE(vorna::testing::ended_within(supervisor, std::chrono::seconds(60)));
    EXPECT_EQ(current(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ProxySwitch, ::testing::Values(Store::gnome_gio, Store::gnome_runs, Store::kde),
                         store_name);

}  // namespace
}  // namespace vorna::system
