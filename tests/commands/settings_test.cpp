#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <functional>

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

// What cannot work is refused with the field's name, and nothing is stored; every value the
// interface knows is taken.
TEST_F(SettingsCommands, SaveSettingsRefusesWhatCannotWork) {
  const auto valid = model::Settings::make_default();
  EXPECT_EQ(save_settings(valid), nullptr);
  const std::string stored_text = vorna::testing::read_bytes(state_path());
  using Change = std::function<void(model::Settings&)>;
  struct Refusal {
    const char* name;
    Change change;
    std::string message;
  };
  const Refusal refusals[] = {
      {"SOCKS port 0", [](auto& s) { s.socks_port = 0; }, "Invalid settings: socks_port must be between 1 and 65535"},
      {"HTTP port 0", [](auto& s) { s.http_port = 0; }, "Invalid settings: http_port must be between 1 and 65535"},
      {"one port for both", [](auto& s) { s.http_port = s.socks_port; },
       "Invalid settings: socks_port and http_port must differ"},
      {"an unknown mode", [](auto& s) { s.vpn_mode = "nope"; }, R"(Invalid settings: vpn_mode must be one of "proxy", "tun")"},
      {"a mode in capitals", [](auto& s) { s.vpn_mode = "TUN"; }, R"(Invalid settings: vpn_mode must be one of "proxy", "tun")"},
      {"no mode", [](auto& s) { s.vpn_mode = ""; }, R"(Invalid settings: vpn_mode must be one of "proxy", "tun")"},
      {"a path for a language", [](auto& s) { s.language = "../../etc"; },
       R"(Invalid settings: language must be one of "en", "ru")"},
      {"a long theme", [](auto& s) { s.theme = std::string(30, 'x'); },
       R"(Invalid settings: theme must be one of "dark", "light")"},
      {"no theme", [](auto& s) { s.theme = ""; }, R"(Invalid settings: theme must be one of "dark", "light")"},
      {"a style the sheet lacks", [](auto& s) { s.style = "glass"; },
       R"(Invalid settings: style must be one of "default", "minimal", "")"},
      {"an unknown motion", [](auto& s) { s.animation = "fast"; },
       R"(Invalid settings: animation must be one of "none", "smooth", "energetic", "")"},
  };
  for (const auto& refusal : refusals) {
    auto settings = valid;
    refusal.change(settings);
    EXPECT_EQ(rejection("save_settings", Json{{"settings", Json::parse(model::to_compact_json(settings))}}),
              refusal.message)
        << refusal.name;
    EXPECT_EQ(state().settings, valid) << refusal.name;
    EXPECT_EQ(vorna::testing::read_bytes(state_path()), stored_text) << refusal.name;
  }
  // A port above 65535 never becomes a record: the argument reader refuses it.
  auto too_high = Json::parse(model::to_compact_json(valid));
  too_high["socks_port"] = 65536;
  EXPECT_THAT(rejection("save_settings", Json{{"settings", too_high}}), ::testing::HasSubstr("expected u16"));

  const Change accepted[] = {
      [](auto& s) { s.theme = "light"; },       [](auto& s) { s.style = "minimal"; },
      [](auto& s) { s.style = ""; },            [](auto& s) { s.animation = "none"; },
      [](auto& s) { s.animation = "energetic"; }, [](auto& s) { s.animation = ""; },
      [](auto& s) { s.language = "ru"; },       [](auto& s) { s.vpn_mode = "tun"; },
      [](auto& s) { s.socks_port = 1; s.http_port = 65535; },
  };
  for (const auto& change : accepted) {
    auto settings = valid;
    change(settings);
    EXPECT_EQ(save_settings(settings), nullptr) << model::to_compact_json(settings);
    EXPECT_EQ(model::read_state_file(state_path()).state.settings, settings);
  }
}

// The check is the save's: a stored file with such values loads as it is, and the page can
// save once it sends values that work.
TEST_F(SettingsCommands, AStoredFileWithUnusableSettingsStillLoads) {
  auto stored = model::fresh_state();
  stored.settings.socks_port = 0;
  stored.settings.language = "../../etc";
  ASSERT_TRUE(model::write_state_file(state_path(), model::state_text(stored)));
  auto loaded = model::read_state_file(state_path());
  ASSERT_EQ(loaded.outcome, model::LoadOutcome::loaded);
  EXPECT_EQ(loaded.state.settings, stored.settings);

  reset_context(std::move(loaded.state));
  EXPECT_EQ(value("get_settings"), Json::parse(model::to_compact_json(stored.settings)));
  EXPECT_EQ(rejection("save_settings", Json{{"settings", Json::parse(model::to_compact_json(stored.settings))}}),
            "Invalid settings: socks_port must be between 1 and 65535");
  auto fixed = stored.settings;
  fixed.socks_port = 10808;
  fixed.language = "en";
  EXPECT_EQ(save_settings(fixed), nullptr);
  EXPECT_EQ(model::read_state_file(state_path()).state.settings, fixed);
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
