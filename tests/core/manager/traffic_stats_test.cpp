#include "core/traffic_stats.hpp"

#include <atomic>
#include <cstdlib>

#include "local_http_server.hpp"
#include "support.hpp"

namespace vorna::core::testing {
namespace {

using model::TrafficStats;

TEST(TrafficStatsParsing, SingBoxConnectionsTable) {
  struct Case {
    std::string body;
    TrafficStats totals;
  };
  const std::vector<Case> cases = {
      {R"({"uploadTotal": 1200, "downloadTotal": 3400, "connections": []})", {1200, 3400}},
      {R"({"upload_total": 5, "download_total": 6})", {5, 6}},
      {R"({"uploadTotal": 12.5, "upload_total": 7, "downloadTotal": 9})", {7, 9}},
      {R"({"uploadTotal": -1, "upload_total": 3, "downloadTotal": "8", "download_total": null})", {3, 0}},
      {R"({"uploadTotal": 18446744073709551615, "downloadTotal": 0})", {18446744073709551615ull, 0}},
      {R"({"connections": []})", {0, 0}},
      {R"([1, 2])", {0, 0}},
      {R"(null)", {0, 0}},
  };
  for (const auto& c : cases) {
    auto totals = parse_singbox_connections(c.body);
    ASSERT_TRUE(totals) << c.body;
    EXPECT_EQ(*totals, c.totals) << c.body;
  }
  EXPECT_FALSE(parse_singbox_connections("<html>"));
  EXPECT_FALSE(parse_singbox_connections(""));
}

TEST(TrafficStatsParsing, CounterTextTable) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  const std::vector<Case> cases = {
      {"100", 100},  {"+5", 5},   {"0", 0}, {"007", 7}, {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt}, {"-5", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"++5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_counter_text(c.text), c.value) << c.text;
}

TEST(TrafficStatsParsing, XrayStatsTable) {
  struct Case {
    std::string name;
    std::string output;
    TrafficStats totals;
  };
  const std::vector<Case> cases = {
      {"strings and numbers, both inbounds summed",
       R"({"stat": [{"name": "inbound>>>socks-in>>>traffic>>>uplink", "value": "100"},
                    {"name": "inbound>>>http-in>>>traffic>>>uplink", "value": "50"},
                    {"name": "inbound>>>socks-in>>>traffic>>>downlink", "value": 70}]})",
       {150, 70}},
      {"outbound and api counters are the same bytes again",
       R"({"stat": [{"name": "inbound>>>socks-in>>>traffic>>>uplink", "value": "10"},
                    {"name": "outbound>>>proxy>>>traffic>>>uplink", "value": "10"},
                    {"name": "inbound>>>api-in>>>traffic>>>downlink", "value": "999"},
                    {"name": "outbound>>>direct>>>traffic>>>downlink", "value": "5"}]})",
       {10, 0}},
      {"plus sign counts, bad values count zero",
       R"({"stat": [{"name": "inbound>>>socks-in>>>traffic>>>uplink", "value": "+5"},
                    {"name": "inbound>>>socks-in>>>traffic>>>uplink", "value": "-5"},
                    {"name": "inbound>>>socks-in>>>traffic>>>uplink", "value": "abc"},
                    {"name": "inbound>>>socks-in>>>traffic>>>uplink", "value": ""},
                    {"name": "inbound>>>socks-in>>>traffic>>>uplink", "value": "18446744073709551616"},
                    {"name": "inbound>>>socks-in>>>traffic>>>downlink", "value": -3},
                    {"name": "inbound>>>socks-in>>>traffic>>>downlink", "value": 2.5},
                    {"name": "inbound>>>socks-in>>>traffic>>>downlink"},
                    {"value": "100"}]})",
       {5, 0}},
      {"names must be whole counter names",
       R"({"stat": [{"name": "inbound>>>socks-in>>>traffic>>>uplink>>>x", "value": "1"},
                    {"name": "xinbound>>>socks-in>>>traffic>>>uplink", "value": "1"},
                    {"name": "inbound>>>socks-in-2>>>traffic>>>downlink", "value": "1"},
                    {"name": "user>>>socks-in>>>traffic>>>uplink", "value": "1"},
                    {"name": 7, "value": "1"}]})",
       {0, 0}},
      {"sums wrap around",
       R"({"stat": [{"name": "inbound>>>socks-in>>>traffic>>>downlink", "value": "18446744073709551615"},
                    {"name": "inbound>>>http-in>>>traffic>>>downlink", "value": 2}]})",
       {0, 1}},
      {"empty object", "{}", {0, 0}},
      {"stat is not an array", R"({"stat": {"name": "inbound>>>socks-in>>>traffic>>>uplink"}})", {0, 0}},
      {"not JSON", "rpc error: code = Unavailable", {0, 0}},
      {"invalid UTF-8 inside a name", "{\"stat\": [{\"name\": \"inbound>>>socks-in>>>traffic>>>uplink\xff\", \"value\": \"1\"}]}", {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_xray_stats(c.output), c.totals) << c.name;
}

class TrafficStatsTest : public FakeCoreTest {};

TEST_F(TrafficStatsTest, SingBoxControlInterfaceOverRealHttp) {
  std::atomic<int> mode = 0;
  LocalHttpServer server([&](const std::string&) -> LocalHttpServer::Reply {
    switch (mode.load()) {
      case 0: return {200, R"({"uploadTotal": 1200, "downloadTotal": 3400, "connections": []})"};
      case 1: return {500, R"({"uploadTotal": 5, "downloadTotal": 6})"};
      case 2: return {200, "<html>not json</html>"};
      default: return {200, R"({"uploadTotal": 1, "downloadTotal": 1})", std::chrono::milliseconds(3500)};
    }
  });
  // A proxy in the environment must not be used for the loopback query.
  ::setenv("http_proxy", "http://127.0.0.1:9", 1);
  ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
  auto opts = options();
  opts.build.clash_api_port = server.port();
  auto manager = CoreManager::create(runtime.context(), opts);

  EXPECT_EQ(runtime.block_on(manager.get_traffic_stats()), (TrafficStats{1200, 3400}));
  ASSERT_FALSE(server.requests().empty());
  EXPECT_TRUE(server.requests()[0].starts_with("GET /connections HTTP/1.1\r\n"));
  mode = 1;
  EXPECT_EQ(runtime.block_on(manager.get_traffic_stats()), (TrafficStats{5, 6}));
  EXPECT_TRUE(log.texts(spdlog::level::debug).empty());

  mode = 2;
  EXPECT_EQ(runtime.block_on(manager.get_traffic_stats()), (TrafficStats{}));
  EXPECT_EQ(log.texts(spdlog::level::debug).size(), 1u);

  mode = 3;
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(runtime.block_on(manager.get_traffic_stats()), (TrafficStats{}));
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 3000ms);
  auto debug = log.texts(spdlog::level::debug);
  ASSERT_EQ(debug.size(), 2u);
  EXPECT_TRUE(debug[1].starts_with("Traffic stats unavailable: ")) << debug[1];
  ::unsetenv("http_proxy");
  ::unsetenv("ALL_PROXY");
}

TEST_F(TrafficStatsTest, SingBoxNotListeningGivesZerosAndOneDebugLine) {
  auto opts = options();
  opts.build.clash_api_port = free_loopback_port();
  auto manager = CoreManager::create(runtime.context(), opts);
  EXPECT_EQ(runtime.block_on(manager.get_traffic_stats()), (TrafficStats{}));
  auto debug = log.texts(spdlog::level::debug);
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_TRUE(debug[0].starts_with("Traffic stats unavailable: ")) << debug[0];
}

// Xray-core's statistics come from its gRPC service on the statistics port (the real service,
// v2ray's, is asked in the end-to-end tests); here a server that holds the query unanswered,
// and no server at all.
class XrayStatsTest : public FakeCoreTest {
 protected:
  CoreManager xray_manager(std::uint16_t stats_port) {
    auto settings = options();
    settings.build.xray_stats_port = stats_port;
    auto manager = CoreManager::create(runtime.context(), settings);
    runtime.block_on(manager.apply_startup_settings(resource.path(), model::CoreType::Xray, socks_port, http_port));
    return manager;
  }
};

TEST_F(XrayStatsTest, AHangingQueryEndsAfterTwoSecondsAndIsSharedByConcurrentCallers) {
  LocalHttpServer stalled([](const std::string&) { return LocalHttpServer::Reply{200, "", std::chrono::seconds(20)}; });
  auto manager = xray_manager(stalled.port());
  auto began = std::chrono::steady_clock::now();
  std::vector<TrafficStats> results(5, TrafficStats{9, 9});
  runtime.block_on([&]() -> runtime::Task<void> {
    std::atomic<int> done = 0;
    for (auto& result : results) {
      runtime::spawn(runtime.executor(), [&]() -> runtime::Task<void> {
        result = co_await manager.get_traffic_stats();
        done++;
      });
    }
    while (done.load() < 5) co_await runtime::sleep_for(10ms);
  });
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 3500ms);
  EXPECT_EQ(results, std::vector<TrafficStats>(5, TrafficStats{}));
  // One HTTP/2 connection for the five callers (its preface reads as one request head here).
  ASSERT_EQ(stalled.requests().size(), 1u);
  EXPECT_TRUE(stalled.requests()[0].starts_with("PRI * HTTP/2.0")) << stalled.requests()[0];
  auto debug = log.texts(spdlog::level::debug);
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_TRUE(debug[0].starts_with("Traffic stats unavailable: ")) << debug[0];
  EXPECT_NE(debug[0].find("timed out"), std::string::npos) << debug[0];
}

TEST_F(XrayStatsTest, NothingOnTheStatisticsPortGivesZerosAndOneDebugLine) {
  auto manager = xray_manager(free_loopback_port());
  EXPECT_EQ(runtime.block_on(manager.get_traffic_stats()), (TrafficStats{}));
  auto debug = log.texts(spdlog::level::debug);
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_TRUE(debug[0].starts_with("Traffic stats unavailable: ")) << debug[0];
  // No executable is needed for the query: an empty resource folder changes nothing.
  runtime.block_on(manager.set_resource_dir(data.path() / "empty"));
  EXPECT_EQ(runtime.block_on(manager.get_traffic_stats()), (TrafficStats{}));
  EXPECT_EQ(log.texts(spdlog::level::debug).size(), 2u);
}

}  // namespace
}  // namespace vorna::core::testing
