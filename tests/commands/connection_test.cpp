#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "core_fixture.hpp"
#include "processes.hpp"
#include "platform/plain_run.hpp"
#include "system/gnome_plan.hpp"
#include "system/proxy_setter.hpp"

namespace vorna::commands::testing {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

using ConnectionCommands = CoreCommandFixture;

TEST_F(ConnectionCommands, ConnectWritesTheRecordAndPointsTheProxyAtTheHttpPort) {
  core_listens();
  auto settings = state().settings;
  auto answer = connect("s2");
  EXPECT_EQ(answer, (Json{{"connected", true},
                          {"server_name", "Work"},
                          {"core_type", "SingBox"},
                          {"socks_port", settings.socks_port},
                          {"http_port", settings.http_port},
                          {"connection_lost", false}, {"manual_proxy", nullptr}}));
  auto stored = state();
  EXPECT_EQ(stored.active_server_id, "s2");
  ASSERT_EQ(stored.sessions.size(), 1u);
  const auto& record = stored.sessions[0];
  EXPECT_EQ(record.server_name, "Work");
  EXPECT_EQ(record.server_address, "192.0.2.10:443");
  EXPECT_EQ(record.protocol, "vless");
  EXPECT_EQ(record.core_type, "SingBox");
  EXPECT_EQ(record.vpn_mode, "proxy");
  EXPECT_GT(record.connected_at, 1700000000u);
  EXPECT_EQ(record.disconnected_at, std::nullopt);
  EXPECT_TRUE(proxy_->seen().on);
  EXPECT_EQ(proxy_->seen().port, settings.http_port);
  // Saved before the answer.
  auto saved = model::read_state_file(state_path());
  EXPECT_EQ(saved.state.active_server_id, "s2");
  EXPECT_EQ(status()["connected"], true);
  EXPECT_EQ(status()["server_name"], "Work");
}

TEST_F(ConnectionCommands, RefusalsLeaveEverythingAsItWas) {
  EXPECT_EQ(rejection("connect", Json{{"serverId", "nope"}}), "Server not found");

  // TUN mode with Xray-core: refused before anything starts; the proxy is not touched.
  auto settings = state().settings;
  settings.vpn_mode = "tun";
  ASSERT_EQ(save_settings(settings), nullptr);
  ASSERT_EQ(value("set_core_type", Json{{"core", "xray"}}), "Xray");
  EXPECT_EQ(rejection("connect", Json{{"serverId", "s1"}}),
            "Failed to start core: TUN mode requires sing-box. Switch core to sing-box in settings.");
  EXPECT_TRUE(starts().empty());

  ASSERT_EQ(value("set_core_type", Json{{"core", "sing-box"}}), "SingBox");
  settings.vpn_mode = "proxy";
  ASSERT_EQ(save_settings(settings), nullptr);
  core_exits(1);
  EXPECT_EQ(rejection("connect", Json{{"serverId", "s1"}}),
            "Failed to start core: Core exited with status: exit code: 1. Check the config.");
  EXPECT_EQ(proxy_->seen().enables, 0);
  auto stored = state();
  EXPECT_TRUE(stored.sessions.empty());
  EXPECT_EQ(stored.active_server_id, std::nullopt);
}

TEST_F(ConnectionCommands, TunModeNeverTouchesTheProxyAndCapitalsMeanProxyMode) {
  core_listens();
  auto settings = state().settings;
  {
    // As a stored file may hold it: save_settings takes only "proxy" and "tun".
    auto locked = hold_state_lock();
    locked->state.settings.vpn_mode = "TUN";
  }
  connect("s1");
  EXPECT_FALSE(starts().back().tun);
  EXPECT_EQ(state().sessions.back().vpn_mode, "proxy");
  EXPECT_EQ(proxy_->seen().enables, 1);

  settings.vpn_mode = "tun";
  ASSERT_EQ(save_settings(settings), nullptr);
  connect("s1");
  EXPECT_TRUE(starts().back().tun);
  EXPECT_EQ(state().sessions.back().vpn_mode, "tun");
  EXPECT_EQ(proxy_->seen().enables, 1);
}

TEST_F(ConnectionCommands, SwitchingServersLeavesTheFirstRecordOpen) {
  core_listens();
  connect("s1");
  connect("s2");
  auto stored = state();
  ASSERT_EQ(stored.sessions.size(), 2u);
  EXPECT_EQ(stored.sessions[0].server_name, "Home");
  EXPECT_EQ(stored.sessions[0].disconnected_at, std::nullopt);
  EXPECT_EQ(stored.sessions[1].server_name, "Work");
  EXPECT_EQ(stored.active_server_id, "s2");
  auto pids = started_pids();
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_FALSE(vorna::testing::process_alive(pids[0])) << "the first core still runs";
}

TEST_F(ConnectionCommands, DisconnectClosesTheLastRecordAndKeepsTheNewestFifty) {
  core_listens();
  {
    auto shared = hold_state_lock();
    for (int i = 0; i < 59; ++i) {
      model::ConnectionRecord record;
      record.server_name = "old " + std::to_string(i);
      record.connected_at = 1000u + static_cast<std::uint64_t>(i);
      shared->state.sessions.push_back(record);
    }
  }
  connect("s1");
  ASSERT_EQ(state().sessions.size(), 60u);
  auto answer = value("disconnect");
  EXPECT_EQ(answer["connected"], false);
  EXPECT_EQ(answer["server_name"], nullptr);
  auto stored = state();
  ASSERT_EQ(stored.sessions.size(), 50u);
  EXPECT_EQ(stored.sessions.front().server_name, "old 10");
  EXPECT_EQ(stored.sessions.back().server_name, "Home");
  EXPECT_NE(stored.sessions.back().disconnected_at, std::nullopt);
  EXPECT_EQ(stored.sessions[48].disconnected_at, std::nullopt);
  EXPECT_EQ(stored.active_server_id, std::nullopt);
  EXPECT_FALSE(proxy_->seen().on);
  EXPECT_EQ(status()["connected"], false);

  // Nothing running and the last record closed: the answer is the same and nothing changes.
  auto closed_at = stored.sessions.back().disconnected_at;
  EXPECT_EQ(value("disconnect")["connected"], false);
  EXPECT_EQ(state().sessions.back().disconnected_at, closed_at);
}

TEST_F(ConnectionCommands, StatusNoticesACoreThatDiedByItself) {
  core_listens();
  connect("s1");
  auto pid = started_pids().back();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  Json answer;
  do {
    answer = status();
  } while (answer["connected"] == true);
  EXPECT_EQ(answer["server_name"], nullptr);
  EXPECT_EQ(answer["connection_lost"], true);
  EXPECT_EQ(value("get_traffic_stats"), (Json{{"upload", 0}, {"download", 0}}));
  value("disconnect");
  EXPECT_EQ(state().sessions.back().upload_bytes, 0u);
  EXPECT_NE(state().sessions.back().disconnected_at, std::nullopt);
}

TEST_F(ConnectionCommands, StatusAskedDuringTheHealthCheckIsAnsweredAfterConnect) {
  core_listens(700ms);
  auto connecting = send("connect", Json{{"serverId", "s1"}});
  wait_for_starts(1);
  auto polled = send("get_status");
  ASSERT_TRUE(connecting.get().has_value());
  auto answer = Json::parse(*polled.get());
  // Run before connect had stored the server, it would have no name.
  EXPECT_EQ(answer["connected"], true);
  EXPECT_EQ(answer["server_name"], "Home");
}

TEST_F(ConnectionCommands, ProxyFailureStopsTheCoreItStarted) {
  core_listens();
  proxy_->fail_enable("gsettings exited with status 1");
  EXPECT_EQ(rejection("connect", Json{{"serverId", "s1"}}), "Failed to set system proxy: gsettings exited with status 1");
  auto pids = started_pids();
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_EQ(status()["connected"], false);
  EXPECT_TRUE(state().sessions.empty());
  EXPECT_EQ(state().active_server_id, std::nullopt);
}

TEST_F(ConnectionCommands, FailedSwitchTurnsTheProxyOffAndClosesTheRecord) {
  core_listens();
  connect("s1");
  core_exits(1);
  EXPECT_THAT(rejection("connect", Json{{"serverId", "s2"}}), HasSubstr("Failed to start core: "));
  EXPECT_FALSE(proxy_->seen().on);
  auto stored = state();
  ASSERT_EQ(stored.sessions.size(), 1u);
  EXPECT_NE(stored.sessions[0].disconnected_at, std::nullopt);
  EXPECT_EQ(stored.active_server_id, std::nullopt);
  EXPECT_EQ(model::read_state_file(state_path()).state.active_server_id, std::nullopt);
}

TEST_F(ConnectionCommands, DisconnectDuringConnectEndsWithNoCoreAndTheProxyOff) {
  core_listens(700ms);
  auto connecting = send("connect", Json{{"serverId", "s1"}});
  wait_for_starts(1);
  auto disconnecting = send("disconnect");
  ASSERT_TRUE(connecting.get().has_value());
  ASSERT_TRUE(disconnecting.get().has_value());
  EXPECT_FALSE(proxy_->seen().on);
  EXPECT_EQ(status()["connected"], false);
  auto stored = state();
  ASSERT_EQ(stored.sessions.size(), 1u);
  EXPECT_NE(stored.sessions[0].disconnected_at, std::nullopt);
  EXPECT_EQ(stored.active_server_id, std::nullopt);
}

// The switch the program would choose on a GNOME desktop, over the keyfile store in a private
// configuration folder.
class ConnectionWithGnomeProxy : public CoreCommandFixture {
 protected:
  void SetUp() override {
    CoreCommandFixture::SetUp();
    context_->proxy_setter = system::make_proxy_setter(options());
    context_->proxy_gate = std::make_shared<ProxyGate>(context_->proxy_setter);
  }
  system::ProxySetterOptions options() {
    system::ProxySetterOptions options;
    options.data_dir = folder_ / "data";
    options.expected_port = state().settings.http_port;
    options.current_desktop = "GNOME";
    options.gsettings_keyfile = folder_ / "config" / "glib-2.0" / "settings" / "keyfile";
    options.environment = environment();
    return options;
  }
  std::vector<std::string> environment() const {
    return {"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + (folder_ / "config").string()};
  }
  std::string get(system::gnome_plan::Key key) const {
    auto result = platform::plain_run({.program = "gsettings",
                                       .args = system::gnome_plan::get_arguments(key),
                                       .environment = environment()});
    if (!result || result->exit_code != 0) return "gsettings failed";
    auto out = result->out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
};

TEST_F(ConnectionWithGnomeProxy, ConnectSwitchesTheDesktopProxyAndDisconnectSwitchesItBack) {
  core_listens();
  connect("s1");
  EXPECT_EQ(get(system::gnome_plan::mode_key), "'manual'");
  EXPECT_EQ(get(system::gnome_plan::http_port_key), std::to_string(state().settings.http_port));
  value("disconnect");
  EXPECT_EQ(get(system::gnome_plan::mode_key), "'none'");
}

TEST_F(ConnectionWithGnomeProxy, WhereNothingCanBeSwitchedTheFirstConnectNamesTheAddressToSetByHand) {
  // No proxy schema for this desktop: the switch sets nothing.
  fs::create_directories(folder_ / "no-schemas");
  auto options = this->options();
  options.environment.push_back("XDG_DATA_DIRS=" + (folder_ / "no-schemas").string());
  context_->proxy_setter = system::make_proxy_setter(options);
  context_->proxy_gate = std::make_shared<ProxyGate>(context_->proxy_setter);
  core_listens();
  const auto address = "127.0.0.1:" + std::to_string(state().settings.http_port);
  EXPECT_EQ(connect("s1")["manual_proxy"], address);
  // Told once: neither a second connect nor the status says it again.
  EXPECT_EQ(status()["manual_proxy"], nullptr);
  value("disconnect");
  EXPECT_EQ(connect("s1")["manual_proxy"], nullptr);
  EXPECT_EQ(connect("s1")["connected"], true);
  // The desktop's settings stay untouched.
  EXPECT_EQ(get(system::gnome_plan::mode_key), "'none'");
}

}  // namespace
}  // namespace vorna::commands::testing
