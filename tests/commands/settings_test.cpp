#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core_fixture.hpp"
#include "log_capture.hpp"

namespace vorna::commands::testing {
namespace {

using Json = nlohmann::json;

class SettingsCommands : public CoreCommandFixture {
 protected:
  Json save(const model::Settings& settings) {
    return save_settings(settings);
  }
};

TEST_F(SettingsCommands, SaveSettingsRestartsOnlyForANewPort) {
  core_listens();
  auto original = state().settings;

  // Theme only, while connected: stored and saved, no restart, no proxy change.
  connect("s1");
  auto settings = original;
  settings.theme = original.theme == "dark" ? "light" : "dark";
  EXPECT_EQ(save_settings(settings), nullptr);
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(proxy_->seen().enables, 1);
  EXPECT_EQ(model::read_state_file(state_path()).state.settings.theme, settings.theme);

  // A new HTTP port while connected: restarted on the new ports, the proxy follows.
  settings.http_port = vorna::testing::free_loopback_port();
  EXPECT_EQ(save_settings(settings), nullptr);
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_EQ(starts().back().http_port, settings.http_port);
  EXPECT_EQ(starts().back().server_id, "s1");
  EXPECT_EQ(proxy_->seen().port, settings.http_port);
  EXPECT_TRUE(proxy_->seen().on);
  EXPECT_EQ(status()["http_port"], settings.http_port);

  // A new port while idle: the manager takes it, nothing starts; the next connect uses it.
  value("disconnect");
  settings.socks_port = vorna::testing::free_loopback_port();
  EXPECT_EQ(save_settings(settings), nullptr);
  EXPECT_EQ(starts().size(), 2u);
  EXPECT_EQ(status()["socks_port"], settings.socks_port);
  connect("s2");
  EXPECT_EQ(starts().back().socks_port, settings.socks_port);
}

TEST_F(SettingsCommands, APortWithTunModeRestartsInTunAndSwitchesTheProxyOff) {
  core_listens();
  connect("s1");
  auto settings = state().settings;
  settings.socks_port = vorna::testing::free_loopback_port();
  settings.vpn_mode = "tun";
  EXPECT_EQ(save_settings(settings), nullptr);
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_TRUE(starts().back().tun);
  EXPECT_FALSE(proxy_->seen().on);
  EXPECT_EQ(proxy_->seen().enables, 1);
  EXPECT_EQ(status()["connected"], true);
}

TEST_F(SettingsCommands, FailedRestartLeavesTheProxyOffAndTheRecordClosed) {
  core_listens();
  connect("s1");
  vorna::testing::LogCapture log("vorna::commands");
  core_exits(1);
  auto settings = state().settings;
  settings.http_port = vorna::testing::free_loopback_port();
  EXPECT_EQ(save_settings(settings), nullptr);
  EXPECT_FALSE(proxy_->seen().on);
  EXPECT_EQ(proxy_->seen().enables, 1);
  auto stored = state();
  EXPECT_NE(stored.sessions.back().disconnected_at, std::nullopt);
  EXPECT_EQ(stored.active_server_id, std::nullopt);
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_THAT(log.errors()[0], ::testing::StartsWith("Failed to reconnect with new ports: Core exited with status"));

  // The same for the routing restart.
  core_listens();
  connect("s2");
  core_exits(1);
  EXPECT_EQ(value("save_routing_rules", Json{{"rules", Json::array()}, {"defaultRoute", "direct"}}), nullptr);
  EXPECT_FALSE(proxy_->seen().on);
  EXPECT_NE(state().sessions.back().disconnected_at, std::nullopt);
  EXPECT_EQ(state().active_server_id, std::nullopt);
  EXPECT_THAT(log.errors().back(), ::testing::StartsWith("Failed to reconnect with new routing rules: "));
}

TEST_F(SettingsCommands, RoutingRulesAreStoredAsSentAndRestartARunningCore) {
  EXPECT_EQ(value("get_routing_rules"), (Json{{"rules", Json::array()}, {"default_route", ""}}));
  Json rules = Json::array({{{"id", "r1"}, {"domain", "example.test"}, {"action", "direct"}, {"enabled", true}}});
  ASSERT_EQ(value("save_routing_rules", Json{{"rules", rules}, {"defaultRoute", "foo"}}), nullptr);
  EXPECT_TRUE(starts().empty());
  EXPECT_EQ(value("get_routing_rules")["default_route"], "foo");

  core_listens();
  connect("s1");
  ASSERT_EQ(value("save_routing_rules", Json{{"rules", Json::array()}, {"defaultRoute", "direct"}}), nullptr);
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_TRUE(starts().back().rules.empty());
  EXPECT_EQ(starts().back().default_route, "direct");
  EXPECT_EQ(status()["connected"], true);
  EXPECT_EQ(model::read_state_file(state_path()).state.default_route, "direct");
}

TEST_F(SettingsCommands, CoreTypeNames) {
  struct Case {
    std::string sent;
    std::optional<std::string> answer;  // none: refused
  };
  const std::vector<Case> cases{{"XRAY", "Xray"},         {"Xray-Core", "Xray"},   {"SING-BOX", "SingBox"},
                                {"SingBox", "SingBox"},   {"xray core", std::nullopt}, {"sing box", std::nullopt},
                                {"", std::nullopt},       {"singbox ", std::nullopt}};
  for (const auto& [sent, answer] : cases) {
    if (answer) {
      EXPECT_EQ(value("set_core_type", Json{{"core", sent}}), *answer) << sent;
      EXPECT_EQ(status()["core_type"], *answer);
      EXPECT_EQ(model::display_name(state().selected_core), *answer);
    } else {
      auto before = state().selected_core;
      EXPECT_EQ(rejection("set_core_type", Json{{"core", sent}}), "Unknown core: " + sent);
      EXPECT_EQ(state().selected_core, before);
    }
  }
}

TEST_F(SettingsCommands, CoreTypeChangeRestartsAndAFailedOneAnswersTheStartsMessage) {
  core_listens();
  connect("s1");
  EXPECT_EQ(value("set_core_type", Json{{"core", "singbox"}}), "SingBox");
  ASSERT_EQ(starts().size(), 2u);
  EXPECT_EQ(status()["connected"], true);
  EXPECT_TRUE(proxy_->seen().on);

  auto settings = state().settings;
  settings.vpn_mode = "tun";
  ASSERT_EQ(save_settings(settings), nullptr);
  EXPECT_EQ(rejection("set_core_type", Json{{"core", "xray"}}),
            "TUN mode requires sing-box. Switch core to sing-box in settings.");
  EXPECT_EQ(state().selected_core, model::CoreType::Xray);
  EXPECT_EQ(model::read_state_file(state_path()).state.selected_core, model::CoreType::Xray);
  EXPECT_EQ(status()["connected"], false);
  EXPECT_FALSE(proxy_->seen().on);
  EXPECT_EQ(state().active_server_id, std::nullopt);
}

}  // namespace
}  // namespace vorna::commands::testing
