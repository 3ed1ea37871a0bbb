#include "model/export_import.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/json_forms.hpp"
#include "model/state_file.hpp"
#include "sample_state.hpp"
#include "temp_folder.hpp"

namespace vorna::model {
namespace {

using vorna::testing::read_bytes;
using testing::sample_state;
using vorna::testing::TempFolder;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Server server(std::string id, std::string name) {
  Server s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.address = "a.example.com";
  s.port = 443;
  return s;
}

Subscription subscription(std::string id, std::string name, std::vector<std::string> servers) {
  return Subscription{std::move(id), std::move(name), "https://example.com/" + name, std::move(servers), 1700000000};
}

TEST(ExportConfig, EqualsTheBytesOfTheSavedFile) {
  for (const AppState& state : {fresh_state(), sample_state(25)}) {
    TempFolder temp;
    StateFile file(temp / "state.json");
    file.save_state(state);
    EXPECT_EQ(export_config_text(state), read_bytes(temp / "state.json"));
  }
}

TEST(ImportConfig, TheExportOfTheSameStateAddsNothing) {
  const AppState state = sample_state(30);
  auto imported = read_import_text(export_config_text(state));
  ASSERT_TRUE(imported.has_value()) << imported.error();
  AppState merged = state;
  ImportSummary summary = merge_import(merged, std::move(*imported));
  EXPECT_EQ(merged, state);
  EXPECT_EQ(summary, (ImportSummary{30, state.subscriptions.size(), 0, 0}));
}

TEST(ImportConfig, TakesOnlyServersAndSubscriptionsWithNewIds) {
  AppState state = fresh_state();
  state.servers = {server("a", "A"), server("b", "B")};
  state.subscriptions = {subscription("s1", "one", {"a"})};
  state.active_server_id = "a";
  const AppState before = state;

  AppState text_state = fresh_state();
  Server c = server("c", "C first");
  c.subscription_id = "s2";
  c.latency_ms = 42;
  text_state.servers = {c, server("a", "A changed"), server("d", "D"), server("c", "C second")};
  text_state.subscriptions = {subscription("s1", "one changed", {}), subscription("s2", "two", {"c", "zz"}),
                              subscription("s2", "two again", {})};
  text_state.active_server_id = "c";
  text_state.selected_core = CoreType::Xray;
  text_state.settings.theme = "light";
  text_state.sessions = {ConnectionRecord{"C", "c", "vless", "Xray", "proxy", 1, 2, 3, 4}};
  text_state.routing_rules = {RoutingRule{"r", "example.com", RuleAction::block, true}};
  text_state.default_route = "direct";
  text_state.onboarding_completed = true;

  auto imported = read_import_text(to_pretty_json(text_state));
  ASSERT_TRUE(imported.has_value()) << imported.error();
  ImportSummary summary = merge_import(state, std::move(*imported));

  EXPECT_EQ(summary, (ImportSummary{4, 3, 2, 1}));
  AppState expected = before;
  expected.servers.push_back(c);
  expected.servers.push_back(server("d", "D"));
  expected.subscriptions.push_back(subscription("s2", "two", {"c", "zz"}));
  EXPECT_EQ(state, expected);
}

TEST(ImportConfig, TextThatDoesNotReadIsRefusedWithTheReadersMessage) {
  struct Case {
    std::string_view text;
    std::string_view reader_says;  // the start of the reader's message
  };
  std::string zeros = R"({"servers":[0)";
  while (zeros.size() < 24'000'000) zeros += ",0";
  zeros += "]}";
  const Case cases[] = {
      // Twelve million elements must not be given room as servers before the first is read.
      {zeros, "invalid type: integer `0`, expected struct Server"},
      {R"({"servers": []})", "missing field `subscriptions`"},
      {R"({"servers": [], "subscriptions": []})", "missing field `selected_core`"},
      {R"({"servers": [], "subscriptions": [], "selected_core": "xray", "default_route": null})", ""},
      {"not json", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    auto imported = read_import_text(c.text);
    ASSERT_FALSE(imported.has_value());
    auto reader = from_json_text<AppState>(c.text);
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(imported.error(), "Invalid config format: " + reader.error());
    EXPECT_THAT(imported.error(), StartsWith("Invalid config format: " + std::string(c.reader_says)));
    EXPECT_THAT(imported.error(), HasSubstr(" at line "));
  }
}

}  // namespace
}  // namespace vorna::model
