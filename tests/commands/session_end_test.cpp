#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#include "commands/core_switch.hpp"
#include "commands/session_end.hpp"
#include "core_fixture.hpp"
#include "processes.hpp"

namespace vorna::commands::testing {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

using vorna::testing::process_alive;

// The fixture's fake core answers no statistics query: the totals read are (0, 0); the real
// totals are the end-to-end test's (tests/e2e/program/session_end_test.py).
class SessionEnd : public CoreCommandFixture {
 protected:
  void SetUp() override {
    CoreCommandFixture::SetUp();
    core_listens();
  }
  // Polls the state in memory (no command: nothing asks the core) until `done`, within a bound
  // for a loaded machine; how long it took.
  Clock::duration wait_for_state(const std::function<bool(const model::AppState&)>& done) {
    auto began = Clock::now();
    while (!done(state()) && Clock::now() - began < 30s) std::this_thread::sleep_for(2ms);
    return Clock::now() - began;
  }
  void shut_down() {
    close_proxy_gate(*context_);
    runtime_.block_on(finish_shut_down(context_));
  }
};

TEST_F(SessionEnd, ACoreThatDiesEndsItsConnectionAtOnce) {
  connect("s1");
  ASSERT_TRUE(proxy_->seen().on);

  ASSERT_EQ(::kill(started_pids().back(), SIGKILL), 0);
  auto took = wait_for_state([](const model::AppState& s) { return !s.active_server_id; });
  std::printf("the lost connection was ended %.1f ms after the kill\n",
              std::chrono::duration<double, std::milli>(took).count());
  auto stored = state();
  ASSERT_EQ(stored.active_server_id, std::nullopt);
  ASSERT_EQ(stored.sessions.size(), 1u);
  EXPECT_NE(stored.sessions[0].disconnected_at, std::nullopt);
  EXPECT_FALSE(proxy_->seen().on);
  wait_for_writes();
  EXPECT_NE(model::read_state_file(state_path()).state.sessions.at(0).disconnected_at, std::nullopt);  // saved

  auto answer = status();
  EXPECT_EQ(answer["connected"], false);
  EXPECT_EQ(answer["server_name"], nullptr);
  EXPECT_EQ(answer["connection_lost"], true);
  // The user's own disconnect afterwards changes nothing more but the flag.
  auto closed_at = state().sessions.at(0).disconnected_at;
  EXPECT_EQ(value("disconnect")["connection_lost"], false);
  EXPECT_EQ(state().sessions.at(0).disconnected_at, closed_at);
  EXPECT_EQ(status()["connection_lost"], false);
}

TEST_F(SessionEnd, AConnectAfterTheLossIsAConnectionOfItsOwn) {
  connect("s1");
  ASSERT_EQ(::kill(started_pids().back(), SIGKILL), 0);
  wait_for_state([](const model::AppState& s) { return !s.active_server_id; });
  EXPECT_EQ(connect("s2")["connection_lost"], false);
  EXPECT_TRUE(proxy_->seen().on);
  auto stored = state();
  ASSERT_EQ(stored.sessions.size(), 2u);
  EXPECT_NE(stored.sessions[0].disconnected_at, std::nullopt);
  EXPECT_EQ(stored.sessions[1].disconnected_at, std::nullopt);
  EXPECT_EQ(stored.active_server_id, "s2");
  EXPECT_EQ(status()["connection_lost"], false);
}

TEST_F(SessionEnd, TheShutDownClosesTheRecordAndStopsTheCore) {
  connect("s1");
  auto core = started_pids().back();
  shut_down();
  EXPECT_FALSE(process_alive(core));
  EXPECT_FALSE(proxy_->seen().on);
  auto saved = model::read_state_file(state_path()).state;
  ASSERT_EQ(saved.sessions.size(), 1u);
  EXPECT_NE(saved.sessions[0].disconnected_at, std::nullopt);
  EXPECT_EQ(saved.active_server_id, std::nullopt);

  // Nothing starts a core or switches the proxy on afterwards.
  auto enables = proxy_->seen().enables;
  EXPECT_EQ(rejection("connect", Json{{"serverId", "s1"}}), "Vorna is shutting down");
  auto settings = state().settings;
  settings.http_port = vorna::testing::free_loopback_port();
  EXPECT_EQ(save_settings(settings), nullptr);
  EXPECT_EQ(started_pids().size(), 1u);
  EXPECT_EQ(proxy_->seen().enables, enables);
  shut_down();  // a second run finds nothing to do
  EXPECT_EQ(model::read_state_file(state_path()).state.sessions, saved.sessions);
}

TEST_F(SessionEnd, AConnectUnderWayWhenTheShutDownBeginsEndsSwitchedOff) {
  core_listens(600ms);
  auto connecting = send("connect", Json{{"serverId", "s1"}});
  wait_for_starts(1);
  shut_down();
  auto answer = connecting.get();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Failed to set system proxy: Vorna is shutting down");
  EXPECT_FALSE(proxy_->seen().on);
  EXPECT_EQ(proxy_->seen().enables, 0);
  EXPECT_FALSE(process_alive(started_pids().back()));
  EXPECT_TRUE(state().sessions.empty());
}

TEST(CloseOpenRecords, EveryOpenRecordIsClosedWhereItEnded) {
  auto record = [](std::uint64_t at, std::optional<std::uint64_t> until, std::uint64_t down) {
    return model::ConnectionRecord{.server_name = "s", .server_address = "a:1", .protocol = "vless",
                                   .core_type = "Xray", .vpn_mode = "proxy", .connected_at = at,
                                   .disconnected_at = until, .upload_bytes = 1, .download_bytes = down};
  };
  struct Case {
    const char* what;
    std::vector<model::ConnectionRecord> before;
    std::uint64_t end;
    std::optional<model::TrafficStats> totals;
    std::vector<model::ConnectionRecord> after;
    bool changed;
  };
  const std::vector<Case> cases{
      {"nothing open", {record(10, 20, 5)}, 99, model::TrafficStats{7, 8}, {record(10, 20, 5)}, false},
      {"the last gets the end and the totals", {record(10, 20, 5), record(30, {}, 0)}, 99, model::TrafficStats{7, 8},
       {record(10, 20, 5), {.server_name = "s", .server_address = "a:1", .protocol = "vless", .core_type = "Xray",
                            .vpn_mode = "proxy", .connected_at = 30, .disconnected_at = 99, .upload_bytes = 7,
                            .download_bytes = 8}},
       true},
      {"without totals the last keeps its bytes", {record(30, {}, 3)}, 99, std::nullopt, {record(30, 99, 3)}, true},
      {"never before it began", {record(30, {}, 3)}, 12, std::nullopt, {record(30, 30, 3)}, true},
      {"one left open by a switch ends where the next began", {record(10, {}, 0), record(40, {}, 0)}, 99,
       std::nullopt, {record(10, 40, 0), record(40, 99, 0)}, true},
  };
  for (const auto& c : cases) {
    model::AppState state;
    state.sessions = c.before;
    EXPECT_EQ(core_switch::close_open_records(state, c.end, c.totals), c.changed) << c.what;
    EXPECT_EQ(state.sessions, c.after) << c.what;
  }
}

TEST_F(SessionEnd, AtStartUpARecordLeftOpenIsClosedAtTheLastSave) {
  auto stored = model::fresh_state();
  stored.servers = {server("s1", "Home")};
  stored.active_server_id = "s1";
  stored.sessions = {{.server_name = "Home", .server_address = "192.0.2.10:443", .protocol = "vless",
                      .core_type = "Xray", .vpn_mode = "proxy", .connected_at = 1'700'000'000,
                      .disconnected_at = std::nullopt, .upload_bytes = 0, .download_bytes = 0}};
  ASSERT_TRUE(model::write_state_file(state_path(), model::state_text(stored)));
  const utimbuf saved_at{1'700'000'600, 1'700'000'600};
  ASSERT_EQ(::utime(state_path().c_str(), &saved_at), 0);

  model::StateFile file(state_path());
  auto loaded = file.load_state();
  auto manager = core::CoreManager::create(runtime_.context(), core::CoreManagerOptions{.data_dir = folder_ / "data"});
  context_ = make_app_context(std::move(manager), std::move(loaded), std::move(file), proxy_);
  runtime_.block_on(close_records_left_open(context_));

  auto saved = model::read_state_file(state_path()).state;
  ASSERT_EQ(saved.sessions.size(), 1u);
  EXPECT_EQ(saved.sessions[0].disconnected_at, 1'700'000'600u);
  EXPECT_EQ(saved.active_server_id, std::nullopt);
}

}  // namespace
}  // namespace vorna::commands::testing
