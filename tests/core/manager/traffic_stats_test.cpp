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
      // Only the top level counts, and a later key wins, as in a parsed object.
      {R"({"connections": [{"uploadTotal": 9, "downloadTotal": 9}], "memory": {"upload_total": 4}, "downloadTotal": 3})",
       {0, 3}},
      {R"({"uploadTotal": 1, "uploadTotal": {"x": 2}, "upload_total": 5})", {5, 0}},
      {R"({"uploadTotal": [1], "downloadTotal": {"downloadTotal": 1}})", {0, 0}},
  };
  for (const auto& c : cases) {
    auto totals = parse_singbox_connections(c.body);
    ASSERT_TRUE(totals) << c.body;
    EXPECT_EQ(*totals, c.totals) << c.body;
  }
  EXPECT_FALSE(parse_singbox_connections("<html>"));
  EXPECT_FALSE(parse_singbox_connections(""));
  EXPECT_FALSE(parse_singbox_connections(R"({"uploadTotal": 1, "downloadTotal": 2)"));  // cut short
  EXPECT_FALSE(parse_singbox_connections(R"({"uploadTotal": 1} trailing)"));
}

class TrafficStatsTest : public FakeCoreTest {};

TEST_F(TrafficStatsTest, SingBoxControlInterfaceOverRealHttp) {
  std::atomic<int> mode = 0;
  LocalHttpServer server([&](const std::string&) -> LocalHttpServer::Reply {
    switch (mode.load()) {
      case 0: return {200, R"({"uploadTotal": 1200, "downloadTotal": 3400, "connections": []})"};
      case 1: return {500, R"({"uploadTotal": 5, "downloadTotal": 6})"};
      case 2: return {200, "<html>not json</html>"};
      default: return {200, R"({"uploadTotal": 1, "downloadTotal": 1})", std::chrono::seconds(20)};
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
  // Ended by the query's own limit, not by the reply, which the server holds for 20 s.
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 20s);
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

// One connection as sing-box's control interface lists it.
std::string connection_entry(int i) {
  return R"({"id":"3f1c2a4e-5b6d-4c7e-8f90-)" + std::to_string(100000000000 + i) +
         R"(","metadata":{"network":"tcp","type":"socks/socks-in","sourceIP":"127.0.0.1","destinationIP":"203.0.113.7",)"
         R"("sourcePort":")" + std::to_string(10000 + i % 50000) +
         R"(","destinationPort":"443","host":"www.example.com","dnsMode":"normal","processPath":""},)"
         R"("upload":1234,"download":56789,"start":"2026-12-17T03:30:00.123456789Z","chains":["proxy"],)"
         R"("rule":"final","rulePayload":""})";
}

std::string connections_body(std::uint64_t upload, int connections) {
  std::string body = R"({"downloadTotal": 200, "uploadTotal": )" + std::to_string(upload) + R"(, "connections": [)";
  for (int i = 0; i < connections; ++i) body += (i ? "," : "") + connection_entry(i);
  return body + R"(], "memory": 1234567})";
}

TEST_F(TrafficStatsTest, SingBoxControlInterfaceNeedsTheSecretOfTheRunningDocument) {
  auto opts = options();
  const fs::path config = opts.data_dir / "running_config.json";
  const std::string unauthorized = R"({"message":"Unauthorized"})";
  // Like sing-box: the secret of the document the core runs, as a bearer token.
  LocalHttpServer control([&](const std::string& head) -> LocalHttpServer::Reply {
    std::string secret;
    try {
      secret = nlohmann::json::parse(read_file(config))["experimental"]["clash_api"].value("secret", "");
    } catch (const std::exception&) {
    }
    if (secret.empty() || head.find("\r\nAuthorization: Bearer " + secret + "\r\n") == std::string::npos)
      return {401, unauthorized};
    return {200, R"({"uploadTotal": 11, "downloadTotal": 22, "connections": []})"};
  });
  opts.build.clash_api_port = control.port();
  opts.config_source = builder_source_with_fake(opts.build, {{"listen_port", socks_port}});
  auto manager = CoreManager::create(runtime.context(), opts);
  runtime.block_on(manager.apply_startup_settings(resource.path(), model::CoreType::SingBox, socks_port, http_port));

  std::vector<std::string> secrets;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(start(manager).has_value());
    const auto document = nlohmann::json::parse(read_file(config));
    const std::string secret = document["experimental"]["clash_api"].value("secret", "");
    EXPECT_EQ(secret.size(), 2 * control_secret_bytes);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
    secrets.push_back(secret);
    EXPECT_EQ(runtime.block_on(manager.get_traffic_stats()), (TrafficStats{11, 22}));
    // Without it, or with the secret of the core before, the control interface refuses.
    for (const std::string& wrong : {std::string(), round > 0 ? secrets[0] : std::string("0")}) {
      auto bare = fetch_without_proxy(control.url("/connections"), 2s, wrong);
      ASSERT_TRUE(bare.has_value()) << bare.error().text;
      EXPECT_EQ(*bare, unauthorized);
    }
  }
  EXPECT_NE(secrets[0], secrets[1]);
  // The secret is sent, never logged.
  const auto requests = control.requests();
  EXPECT_NE(requests.front().find("Authorization: Bearer " + secrets[0]), std::string::npos);
  std::vector<std::string> lines = runtime.block_on(manager.get_logs());
  for (const auto& record : log.records()) lines.push_back(record.text);
  for (const auto& line : lines)
    for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
  runtime.block_on(manager.stop());
}

// Thousands of open connections make a long reply: the default cap holds far more than a
// desktop keeps open, and a reply past the cap shows the last totals, not zeros.
TEST_F(TrafficStatsTest, SingBoxRepliesPastTheCapKeepTheLastTotals) {
  std::atomic<int> connections = 0;
  std::atomic<std::uint64_t> upload = 0;
  LocalHttpServer control(
      [&](const std::string&) -> LocalHttpServer::Reply { return {200, connections_body(upload, connections)}; });
  auto opts = options();
  opts.build.clash_api_port = control.port();

  const int many = 20000;
  EXPECT_LT(connections_body(1, many).size(), singbox_connections_cap / 4);
  connections = many;
  upload = 7;
  EXPECT_EQ(runtime.block_on(CoreManager::create(runtime.context(), opts).get_traffic_stats()), (TrafficStats{7, 200}));

  opts.singbox_reply_cap = 64 * 1024;
  auto manager = CoreManager::create(runtime.context(), opts);
  connections = 10;
  upload = 110;
  EXPECT_EQ(runtime.block_on(manager.get_traffic_stats()), (TrafficStats{110, 200}));
  connections = 1000;  // some 400 KB
  upload = 999;
  EXPECT_EQ(runtime.block_on(manager.get_traffic_stats()), (TrafficStats{110, 200}));
  EXPECT_EQ(log.texts(spdlog::level::debug),
            std::vector<std::string>{"Traffic stats unavailable: the control interface's reply is larger than 65536 bytes"});
  connections = 20;
  upload = 120;
  EXPECT_EQ(runtime.block_on(manager.get_traffic_stats()), (TrafficStats{120, 200}));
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
  // Ended by the query's own limit, not by the reply, which the server holds for 20 s.
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 20s);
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
