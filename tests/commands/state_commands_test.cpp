// The server list, history, onboarding, export and import commands against a real state file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "command_fixture.hpp"
#include "log/log.hpp"
#include "model/json_forms.hpp"
#include "model/server_limits.hpp"

namespace vorna::commands::testing {
namespace {

using nlohmann::json;
using vorna::testing::read_bytes;

model::Server make_server(std::string id, std::string name, std::optional<std::string> subscription_id = {}) {
  model::Server server;
  server.id = std::move(id);
  server.name = std::move(name);
  server.address = "198.51.100.1";
  server.port = 443;
  server.protocol = model::Protocol::trojan;
  server.password = "pw";
  server.subscription_id = std::move(subscription_id);
  return server;
}

model::Subscription make_subscription(std::string id, std::vector<std::string> servers) {
  return model::Subscription{.id = std::move(id), .name = "sub", .url = "http://127.0.0.1:9/", .servers = std::move(servers),
                             .updated_at = 1700000000};
}

std::vector<std::string> ids_of(const std::vector<model::Server>& servers) {
  std::vector<std::string> ids;
  for (const auto& server : servers) ids.push_back(server.id);
  return ids;
}

struct FileStamp {
  std::string bytes;
  ino_t inode;
  timespec modified;
};

FileStamp stamp(const std::filesystem::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return {read_bytes(file), st.st_ino, st.st_mtim};
}

void expect_untouched(const FileStamp& before, const std::filesystem::path& file) {
  FileStamp after = stamp(file);
  EXPECT_EQ(after.bytes, before.bytes);
  EXPECT_EQ(after.inode, before.inode) << "the file was replaced";
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
}

class StateCommandsTest : public CommandFixture {};

TEST_F(StateCommandsTest, AddLinksAddsTheValidLinesAndSaves) {
  EXPECT_EQ(value("get_servers"), json::array());
  json added = value("add_links", json{{"links", "not a link\ntrojan://pw@h.example:443#One\nftp://h.example:21/"}});
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]["name"], "One");
  EXPECT_EQ(added[0]["protocol"], "trojan");
  EXPECT_EQ(added[0]["latency_ms"], nullptr);
  EXPECT_EQ(added[0]["subscription_id"], nullptr);
  // The answer is the record's compact form, keys in its field order.
  auto servers = state().servers;
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(*call("get_servers"), "[" + model::to_compact_json(model::summarize(servers[0])) + "]");
  EXPECT_EQ(read_bytes(state_path()), model::state_text(state()));

  // The same link again is another server with its own id.
  json again = value("add_links", json{{"links", "trojan://pw@h.example:443#One"}});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0]["id"], added[0]["id"]);
  EXPECT_EQ(value("get_servers").size(), 2u);
}

TEST_F(StateCommandsTest, NoValidLinksLeavesTheStateFileUntouched) {
  EXPECT_EQ(value("complete_onboarding"), json(nullptr));
  FileStamp before = stamp(state_path());
  for (std::string links : {"", "# only a comment\n\n", "http://example.com/\nftp://h.example:21/\nnot a link"}) {
    EXPECT_EQ(rejection("add_links", json{{"links", links}}), "No valid links found");
  }
  expect_untouched(before, state_path());
}

TEST_F(StateCommandsTest, APasteOfMoreThanTheLimitAddsNothing) {
  EXPECT_EQ(value("complete_onboarding"), json(nullptr));
  FileStamp before = stamp(state_path());
  std::string links;
  for (std::size_t i = 0; i <= model::max_servers_at_once; ++i) links += "trojan://p@h.example:443#" + std::to_string(i) + "\n";
  EXPECT_EQ(rejection("add_links", json{{"links", links}}), "No more than 100000 servers can be added at once");
  expect_untouched(before, state_path());
  EXPECT_EQ(value("get_servers"), json::array());
}

TEST_F(StateCommandsTest, RemoveServerKeepsTheOrderOfTheRestAndSavesEvenOnAMiss) {
  model::AppState initial = model::fresh_state();
  initial.servers = {make_server("a", "A", "s"), make_server("b", "B", "s"), make_server("c", "C", "s"),
                     make_server("b", "B twin")};
  initial.subscriptions = {make_subscription("s", {"a", "b", "x", "c", "b"}), make_subscription("t", {"b"})};
  initial.active_server_id = "b";
  reset_context(initial);

  EXPECT_EQ(value("remove_server", json{{"serverId", "b"}}), json(nullptr));
  model::AppState after = state();
  EXPECT_EQ(ids_of(after.servers), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(after.subscriptions[0].servers, (std::vector<std::string>{"a", "x", "c"}));
  EXPECT_EQ(after.subscriptions[1].servers, std::vector<std::string>{});
  EXPECT_EQ(after.active_server_id, "b") << "the active id is left as it was";
  // server_count goes by the servers' own subscription_id.
  EXPECT_EQ(value("get_subscriptions")[0]["server_count"], 2);

  std::filesystem::remove(state_path());
  EXPECT_EQ(value("remove_server", json{{"serverId", "nothing"}}), json(nullptr));
  ASSERT_TRUE(std::filesystem::exists(state_path())) << "a miss must still save";
  EXPECT_EQ(read_bytes(state_path()), model::state_text(after));
}

TEST_F(StateCommandsTest, ExportIsTheBytesOfTheStateFile) {
  value("add_links", json{{"links", "trojan://pw@h.example:443#Ünï \"quoted\"\nss://YWVzLTI1Ni1nY206cHc@h.example:8388#S"}});
  value("complete_onboarding");
  json exported = value("export_config");
  ASSERT_TRUE(exported.is_string());
  EXPECT_EQ(exported.get<std::string>(), read_bytes(state_path()));
}

struct ImportCase {
  std::string title;
  std::string data;
  std::string answer;                  // the answer's text, or the start of the rejection
  bool rejected = false;
  std::vector<std::string> server_ids;  // afterwards
  std::vector<std::string> subscription_ids;
};

TEST_F(StateCommandsTest, ImportAddsOnlyNewServersAndSubscriptions) {
  model::AppState current = model::fresh_state();
  current.servers = {make_server("known", "Known")};
  current.subscriptions = {make_subscription("sub-known", {"known"})};
  current.active_server_id = "known";

  model::AppState three = model::fresh_state();
  three.servers = {make_server("new-1", "N1"), make_server("known", "Other"), make_server("new-2", "N2")};

  model::AppState duplicates = model::fresh_state();
  duplicates.servers = {make_server("dup", "First"), make_server("dup", "Second")};
  duplicates.subscriptions = {make_subscription("sub-new", {"dup", "missing"}), make_subscription("sub-new", {})};

  model::AppState other_settings = model::fresh_state();
  other_settings.settings.theme = "light";
  other_settings.settings.socks_port = 1;
  other_settings.active_server_id = "elsewhere";
  other_settings.onboarding_completed = true;
  other_settings.routing_rules = {model::RoutingRule{.id = "r", .domain = "d.example", .action = model::RuleAction::block}};
  other_settings.default_route = "direct";

  const std::vector<ImportCase> cases = {
      {"its own export", model::state_text(current), "Imported 1 servers, 1 subscriptions", false, {"known"},
       {"sub-known"}},
      {"one known, two new", model::state_text(three), "Imported 3 servers, 0 subscriptions", false,
       {"known", "new-1", "new-2"}, {"sub-known"}},
      {"duplicates in the text", model::state_text(duplicates), "Imported 2 servers, 2 subscriptions", false,
       {"known", "dup"}, {"sub-known", "sub-new"}},
      {"settings are not imported", model::state_text(other_settings), "Imported 0 servers, 0 subscriptions", false,
       {"known"}, {"sub-known"}},
      {"no subscriptions key", R"({"servers": []})", "Invalid config format: missing field `subscriptions`", true,
       {"known"}, {"sub-known"}},
      {"not JSON", "servers: []", "Invalid config format: ", true, {"known"}, {"sub-known"}},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.title);
    reset_context(current);
    std::filesystem::remove(state_path());
    TextAnswer answer = call("import_config", json{{"data", c.data}});
    model::AppState after = state();
    if (c.rejected) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_TRUE(answer.error().starts_with(c.answer)) << answer.error();
      EXPECT_GT(answer.error().size(), std::string("Invalid config format: ").size());
      EXPECT_FALSE(std::filesystem::exists(state_path())) << "a refused import saved";
      EXPECT_EQ(after, current);
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(json::parse(*answer), c.answer);
    EXPECT_EQ(ids_of(after.servers), c.server_ids);
    std::vector<std::string> subscription_ids;
    for (const auto& subscription : after.subscriptions) subscription_ids.push_back(subscription.id);
    EXPECT_EQ(subscription_ids, c.subscription_ids);
    // Only lists grow; everything else stays, and the result is saved.
    EXPECT_EQ(after.settings, current.settings);
    EXPECT_EQ(after.active_server_id, current.active_server_id);
    EXPECT_EQ(after.routing_rules, current.routing_rules);
    EXPECT_EQ(after.default_route, current.default_route);
    EXPECT_EQ(after.onboarding_completed, current.onboarding_completed);
    ASSERT_TRUE(std::filesystem::exists(state_path()));
    EXPECT_EQ(read_bytes(state_path()), model::state_text(after));
  }
  // Of two servers with one new id only the first is taken, unchanged.
  reset_context(current);
  value("import_config", json{{"data", model::state_text(duplicates)}});
  EXPECT_EQ(state().servers.back(), duplicates.servers.front());
  EXPECT_EQ(state().subscriptions.back(), duplicates.subscriptions.front());
}

TEST_F(StateCommandsTest, HistoryAndOnboardingReadAndResetTheirFields) {
  model::AppState initial = model::fresh_state();
  initial.sessions = {
      model::ConnectionRecord{.server_name = "A", .server_address = "a", .protocol = "vless", .core_type = "Xray",
                              .vpn_mode = "proxy", .connected_at = 1, .disconnected_at = 2, .upload_bytes = 3,
                              .download_bytes = 4},
      model::ConnectionRecord{.server_name = "B", .server_address = "b", .protocol = "trojan", .core_type = "SingBox",
                              .vpn_mode = "tun", .connected_at = 5, .disconnected_at = std::nullopt,
                              .upload_bytes = 0, .download_bytes = 0}};
  reset_context(initial);
  EXPECT_EQ(*call("get_connection_history"), model::to_compact_json(initial.sessions));
  EXPECT_EQ(value("get_connection_history")[1]["disconnected_at"], nullptr);
  EXPECT_EQ(value("clear_connection_history"), json(nullptr));
  EXPECT_EQ(value("get_connection_history"), json::array());
  EXPECT_EQ(json::parse(read_bytes(state_path()))["sessions"], json::array());

  EXPECT_EQ(value("get_onboarding_completed"), json(false));
  EXPECT_EQ(value("complete_onboarding"), json(nullptr));
  EXPECT_EQ(value("complete_onboarding"), json(nullptr));
  EXPECT_EQ(value("get_onboarding_completed"), json(true));
  // A new run reads it back from the file.
  model::StateFile file(state_path());
  reset_context(file.load_state());
  EXPECT_EQ(value("get_onboarding_completed"), json(true));

  EXPECT_EQ(value("get_logs"), json::array());
  EXPECT_EQ(value("clear_logs"), json(nullptr));
}

TEST_F(StateCommandsTest, AFailedSaveKeepsTheAnswerAndIsLoggedAsAnError) {
  // state.json below a regular file cannot be written, even by root.
  vorna::testing::write_bytes(folder_ / "blocker", "");
  auto manager = core::CoreManager::create(runtime_.context(), core::CoreManagerOptions{.data_dir = folder_.path()});
  context_ = make_app_context(std::move(manager), model::fresh_state(), model::StateFile(folder_ / "blocker" / "state.json"), nullptr);
  auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
  auto logger = log::target("vorna::model::state_file");
  logger->sinks().push_back(ring);

  EXPECT_EQ(value("complete_onboarding"), json(nullptr));
  json added = value("add_links", json{{"links", "trojan://pw@h.example:443#Kept"}});
  EXPECT_EQ(added.size(), 1u);
  EXPECT_EQ(value("get_onboarding_completed"), json(true)) << "the change stays in memory";
  logger->sinks().pop_back();
  std::size_t errors = 0;
  for (const auto& message : ring->last_raw()) errors += message.level == spdlog::level::err ? 1 : 0;
  EXPECT_EQ(errors, 2u);
}

}  // namespace
}  // namespace vorna::commands::testing
