#include <gtest/gtest.h>

#include <poll.h>

#include "core_fixture.hpp"
#include "listeners.hpp"

namespace vorna::commands::testing {
namespace {

using Json = nlohmann::json;

class LatencyCommands : public CoreCommandFixture {
 protected:
  model::AppState initial_state() override {
    auto state = model::fresh_state();
    return state;
  }
  void SetUp() override {
    CoreCommandFixture::SetUp();
    context_->ping.attempt_limit = 300ms;
  }
  void set_servers(std::vector<model::Server> servers) {
    auto shared = hold_state_lock();
    shared->state.servers = std::move(servers);
  }
  static model::Server at(std::string id, std::string address, std::uint16_t port,
                          std::optional<std::uint32_t> latency = std::nullopt) {
    auto s = server(id, "Server " + id);
    s.address = std::move(address);
    s.port = port;
    s.latency_ms = latency;
    return s;
  }

  vorna::testing::AcceptingListeners listener_;
  std::uint16_t closed_ = vorna::testing::free_loopback_port();
};

TEST_F(LatencyCommands, PingServerStoresWhatItMeasures) {
  EXPECT_EQ(rejection("ping_server", Json{{"serverId", "a"}}), "Server not found");
  set_servers({at("a", "127.0.0.1", listener_.port()), at("b", "127.0.0.1", closed_, 5)});
  auto measured = value("ping_server", Json{{"serverId", "a"}});
  ASSERT_TRUE(measured.is_number_unsigned());
  EXPECT_EQ(state().servers[0].latency_ms, measured.get<std::uint32_t>());
  EXPECT_EQ(model::read_state_file(state_path()).state.servers[0].latency_ms, measured.get<std::uint32_t>());
  // No answer clears a stored latency.
  EXPECT_EQ(value("ping_server", Json{{"serverId", "b"}}), nullptr);
  EXPECT_EQ(state().servers[1].latency_ms, std::nullopt);
}

TEST_F(LatencyCommands, PingAllAnswersInListOrderAndStoresEveryResult) {
  EXPECT_EQ(value("ping_all_servers"), Json::array());
  EXPECT_TRUE(fs::exists(state_path()));

  set_servers({at("closed", "127.0.0.1", closed_, 9), at("open", "127.0.0.1", listener_.port()),
               at("custom", "custom-json", 0, 3), at("wg", "127.0.0.1", 0)});
  auto answer = value("ping_all_servers");
  ASSERT_EQ(answer.size(), 4u);
  EXPECT_EQ(answer[0], (Json{"closed", nullptr}));
  EXPECT_EQ(answer[1][0], "open");
  EXPECT_TRUE(answer[1][1].is_number_unsigned());
  EXPECT_EQ(answer[2], (Json{"custom", nullptr}));
  EXPECT_EQ(answer[3], (Json{"wg", nullptr}));
  auto stored = model::read_state_file(state_path()).state.servers;
  EXPECT_EQ(stored[0].latency_ms, std::nullopt);
  EXPECT_EQ(stored[1].latency_ms, answer[1][1].get<std::uint32_t>());
  EXPECT_EQ(stored[2].latency_ms, std::nullopt);
}

TEST_F(LatencyCommands, AutoSelectAnswersTheFastestAndStoresNothingWhenNoneAnswers) {
  EXPECT_EQ(rejection("auto_select_server"), "No servers available");

  set_servers({at("a", "127.0.0.1", closed_, 7), at("b", "custom-json", 0, 8)});
  save_state_now();
  auto before = vorna::testing::read_bytes(state_path());
  EXPECT_EQ(rejection("auto_select_server"), "No reachable servers found");
  EXPECT_EQ(vorna::testing::read_bytes(state_path()), before);
  EXPECT_EQ(state().servers[0].latency_ms, 7u);

  set_servers({at("a", "127.0.0.1", closed_, 7), at("b", "127.0.0.1", listener_.port()), at("c", "custom-json", 0, 1)});
  auto chosen = value("auto_select_server");
  EXPECT_EQ(chosen["id"], "b");
  EXPECT_EQ(chosen["name"], "Server b");
  ASSERT_TRUE(chosen["latency_ms"].is_number_unsigned());
  EXPECT_EQ(state().servers[1].latency_ms, chosen["latency_ms"].get<std::uint32_t>());
  EXPECT_EQ(state().servers[0].latency_ms, std::nullopt);
  EXPECT_EQ(state().active_server_id, std::nullopt);
}

TEST_F(LatencyCommands, ServerRemovedDuringItsProbeGetsTheAnswerButNothingIsStored) {
  // Backlog 0, never accepting: the first connect completes, the next ones wait out their
  // limit, which leaves time to remove the server while the probe runs.
  std::uint16_t port = 0;
  int listener = vorna::testing::loopback_listener(0, port);
  context_->ping.attempt_limit = 2s;
  set_servers({at("gone", "127.0.0.1", port), at("kept", "127.0.0.1", closed_, 4)});
  auto pinging = send("ping_server", Json{{"serverId", "gone"}});
  pollfd queued{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&queued, 1, 60000), 1) << "the first attempt never connected";
  {
    auto shared = hold_state_lock();
    shared->state.servers.erase(shared->state.servers.begin());
  }
  auto answer = pinging.get();
  ::close(listener);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(Json::parse(*answer).is_number_unsigned());
  auto stored = state().servers;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].latency_ms, 4u);
}

}  // namespace
}  // namespace vorna::commands::testing
