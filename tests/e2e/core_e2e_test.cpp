// The core manager against a real core: the real lookup finds the `xray` shim in the
// resource folder, the real builder writes the configuration, v2ray runs it, the health
// check, the output readers and the statistics query work on it, and the traffic goes
// through a real server on loopback to a local HTTP server.

#include <algorithm>
#include <mutex>

#include <curl/curl.h>

#include "local_http_server.hpp"
#include "runtime/line_reader.hpp"
#include "support.hpp"

namespace vorna::core::testing {
namespace {

using model::CoreType;
using model::Protocol;
using model::Server;
using model::Transport;

// A server program on loopback with its output collected.
class Peer {
 public:
  Peer(runtime::Runtime& runtime, runtime::LaunchSpec spec) : lines_(std::make_shared<Lines>()) {
    auto context = runtime.context();
    auto child = context.launcher->spawn(context.executor, spec);
    if (!child) throw std::runtime_error("cannot start " + spec.program.string() + ": " + child.error().message());
    child_.emplace(std::move(*child));
    std::array streams{child_->take_stdout(), child_->take_stderr()};
    for (auto& stream : streams) {
      if (!stream) continue;
      auto pipe = std::make_shared<boost::asio::readable_pipe>(std::move(*stream));
      runtime::spawn(context.executor, [pipe, lines = lines_]() -> runtime::Task<void> {
        runtime::AsyncLineSink keep = [lines](std::string line) -> runtime::Task<void> {
          std::lock_guard lock(lines->mutex);
          lines->text += line + "\n";
          co_return;
        };
        co_await runtime::read_lines(*pipe, std::move(keep));
      });
    }
  }

  std::string output() const {
    std::lock_guard lock(lines_->mutex);
    return lines_->text;
  }

 private:
  struct Lines {
    std::mutex mutex;
    std::string text;
  };
  std::shared_ptr<Lines> lines_;
  std::optional<runtime::ChildProcess> child_;  // killed with the peer
};

bool wait_until_open(std::uint16_t port) {
  for (int i = 0; i < 500; ++i) {
    if (loopback_port_open(port)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// GET through a proxy ("socks5h://…" resolves names at the proxy, "http://…").
std::expected<std::string, std::string> fetch(const std::string& url, const std::string& proxy) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  auto code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return std::unexpected("status " + std::to_string(status));
  return body;
}

class CoreEndToEnd : public ::testing::Test {
 protected:
  CoreEndToEnd() {
    fs::create_directories(resource);
    fs::create_symlink(VORNA_XRAY_SHIM, resource / "xray");
    CoreManagerOptions options;
    options.data_dir = root.path() / "data";
    options.program_dir = std::nullopt;
    options.search_path = "";
    options.supervisor = VORNA_CORE_SUPERVISOR;
    // Nothing in the configuration may point beyond loopback.
    options.build.xray_dns_over_https = "https+local://127.0.0.1/dns-query";
    options.build.dns_over_https_host = "127.0.0.1";
    options.build.dns_resolver = "127.0.0.1";
    options.build.xray_stats_port = stats_port;
    // The query runs the Python shim and v2ctl: on a loaded machine that takes seconds.
    options.stats_limit = 20s;
    manager.emplace(CoreManager::create(runtime.context(), options));
    runtime.block_on(manager->apply_startup_settings(resource, CoreType::Xray, socks_port, http_port));
  }

  std::string token_url(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(web.port()) + "/token";
  }
  std::string socks() const { return "socks5h://127.0.0.1:" + std::to_string(socks_port); }
  std::string http() const { return "http://127.0.0.1:" + std::to_string(http_port); }

  Server server(Protocol protocol, std::uint16_t port) const {
    Server s;
    s.id = "6a1e3f0c-6a3b-4b6e-9d55-1f0a2c3b4d5e";
    s.name = "Loopback " + std::string(model::json_text(protocol));
    s.address = "127.0.0.1";
    s.port = port;
    s.protocol = protocol;
    return s;
  }

  // Starts the core for the server and fetches the token through both inbounds.
  void start_and_fetch(const Server& s, const std::vector<model::RoutingRule>& rules, const Peer& peer) {
    auto started = runtime.block_on(manager->start(s, rules, "proxy", false));
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(runtime.block_on(manager->is_running()));
    // A loaded machine may take v2ray past the health check (the start then only warns).
    ASSERT_TRUE(wait_until_open(socks_port)) << "the SOCKS port never opened";

    auto via_socks = fetch(token_url(), socks());
    ASSERT_TRUE(via_socks) << via_socks.error() << "\n" << peer.output();
    EXPECT_EQ(*via_socks, token);
    auto via_http = fetch(token_url(), http());
    ASSERT_TRUE(via_http) << via_http.error();
    EXPECT_EQ(*via_http, token);
  }

  // Through v2ray's own gRPC statistics service (Xray-core's service name is tried first): the
  // totals count what went through, and grow with the next fetch.
  void expect_counted_traffic() {
    // v2ray may start its gRPC server a moment after the inbounds open (the query then fails
    // and reads 0), so the first totals are awaited.
    auto first = runtime.block_on(manager->get_traffic_stats());
    for (int i = 0; i < 100 && first.upload == 0; ++i) {
      std::this_thread::sleep_for(50ms);
      first = runtime.block_on(manager->get_traffic_stats());
    }
    if (first.upload == 0) {
      std::string said;
      for (const auto& text : log.texts(spdlog::level::debug)) said += text + "\n";
      ADD_FAILURE() << "no traffic counted; the program's debug lines:\n" << said << "config:\n"
                    << read_file(manager->config_path());
    }
    EXPECT_GT(first.upload, 0u);
    EXPECT_GT(first.download, 0u);
    ASSERT_TRUE(fetch(token_url(), socks()));
    auto second = runtime.block_on(manager->get_traffic_stats());
    EXPECT_GT(second.upload, first.upload);
    EXPECT_GT(second.download, first.download);
  }

  // The whole road for one server: start, proxy through both inbounds, block, statistics,
  // stop. `peer` must show the connection to the web server.
  void exercise(const Server& s, const Peer& peer) {
    std::vector<model::RoutingRule> rules{{"r1", "blocked.test", model::RuleAction::block, true}};
    start_and_fetch(s, rules, peer);
    if (::testing::Test::HasFatalFailure()) return;
    // The server on the far side made the connection: the traffic went through the proxy.
    auto target = "127.0.0.1:" + std::to_string(web.port());
    for (int i = 0; i < 100 && peer.output().find(target) == std::string::npos; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_NE(peer.output().find(target), std::string::npos) << peer.output();

    auto requests_before = web.requests().size();
    EXPECT_FALSE(fetch(token_url("blocked.test"), socks()));
    EXPECT_FALSE(fetch(token_url("blocked.test"), http()));
    EXPECT_EQ(web.requests().size(), requests_before);

    expect_counted_traffic();

    auto lines = runtime.block_on(manager->get_logs());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("V2Ray 4."); }));
    // The user's connections are in the log; the statistics queries and the health check's
    // probes are not.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(target) != std::string::npos; }));
    for (const auto& line : lines) {
      EXPECT_EQ(line.find("[api]"), std::string::npos) << line;
      EXPECT_EQ(line.find("insufficient header"), std::string::npos) << line;
    }

    runtime.block_on(manager->stop());
    EXPECT_FALSE(runtime.block_on(manager->is_running()));
    EXPECT_FALSE(loopback_port_open(socks_port));
    EXPECT_FALSE(loopback_port_open(http_port));
  }

  LogCapture log;
  runtime::Runtime runtime;
  TempDir root{"e2e"};
  fs::path resource = root.path() / "resource";
  std::string token = "token-" + std::to_string(std::random_device()());
  LocalHttpServer web{[this](const std::string&) { return LocalHttpServer::Reply{200, token}; }};
  std::uint16_t socks_port = free_loopback_port();
  std::uint16_t http_port = free_loopback_port();
  std::uint16_t stats_port = free_loopback_port();
  std::optional<CoreManager> manager;
};

TEST_F(CoreEndToEnd, ShadowsocksServer) {
  auto port = free_loopback_port();
  Peer peer(runtime, {"/usr/bin/ss-server",
                      {"-s", "127.0.0.1", "-p", std::to_string(port), "-k", "e2e-secret", "-m", "aes-256-gcm", "-v"}});
  ASSERT_TRUE(wait_until_open(port)) << peer.output();
  auto s = server(Protocol::shadowsocks, port);
  s.method = "aes-256-gcm";
  s.password = "e2e-secret";
  exercise(s, peer);
}

TEST_F(CoreEndToEnd, TrojanServerWithTls) {
  auto cert = root.path() / "cert.pem";
  auto key = root.path() / "key.pem";
  runtime::LaunchSpec openssl{"/usr/bin/openssl",
                              {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                               "-keyout", key.string(), "-out", cert.string(), "-days", "2", "-subj", "/CN=localhost"},
                              runtime::Output::discard, runtime::Output::discard};
  auto child = runtime.context().launcher->spawn(runtime.context().executor, openssl);
  ASSERT_TRUE(child) << child.error().message();
  ASSERT_TRUE(runtime.block_on(child->wait()).success()) << "openssl could not make a certificate";
  auto port = free_loopback_port();
  auto config = root.path() / "trojan.json";
  write_file(config, nlohmann::json{{"run_type", "server"},
                                    {"local_addr", "127.0.0.1"},
                                    {"local_port", port},
                                    {"remote_addr", "127.0.0.1"},
                                    {"remote_port", web.port()},
                                    {"password", {"e2e-trojan"}},
                                    {"log_level", 0},
                                    {"ssl", {{"cert", cert.string()}, {"key", key.string()}}}}
                         .dump());
  Peer peer(runtime, {"/usr/bin/trojan", {"-c", config.string()}});
  ASSERT_TRUE(wait_until_open(port)) << peer.output();
  auto s = server(Protocol::trojan, port);
  s.password = "e2e-trojan";
  s.tls.enabled = true;
  s.tls.server_name = "localhost";
  s.tls.insecure = true;
  exercise(s, peer);
}

TEST_F(CoreEndToEnd, VmessOverWebSocket) {
  auto port = free_loopback_port();
  const std::string uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
  auto config = root.path() / "vmess-server.json";
  write_file(config,
             nlohmann::json{{"log", {{"loglevel", "info"}}},
                            {"inbounds",
                             {{{"listen", "127.0.0.1"},
                               {"port", port},
                               {"protocol", "vmess"},
                               {"settings", {{"clients", {{{"id", uuid}, {"alterId", 0}}}}}},
                               {"streamSettings", {{"network", "ws"}, {"wsSettings", {{"path", "/e2e"}}}}}}}},
                            {"outbounds", {{{"protocol", "freedom"}}}}}
                 .dump());
  Peer peer(runtime, {"/usr/bin/v2ray", {"-config", config.string()}});
  ASSERT_TRUE(wait_until_open(port)) << peer.output();
  auto s = server(Protocol::vmess, port);
  s.uuid = uuid;
  s.alter_id = 0;
  s.transport = Transport::ws;
  s.ws = model::WsSettings{"/e2e", "localhost"};
  exercise(s, peer);
}

// A custom Xray-core document counts its traffic: the merge gives it the program's statistics
// service, and the user's own "api" (another service set, another tag) is gone from what runs.
TEST_F(CoreEndToEnd, CustomXrayDocumentCountsItsTraffic) {
  auto port = free_loopback_port();
  Peer peer(runtime, {"/usr/bin/ss-server",
                      {"-s", "127.0.0.1", "-p", std::to_string(port), "-k", "e2e-secret", "-m", "aes-256-gcm", "-v"}});
  ASSERT_TRUE(wait_until_open(port)) << peer.output();
  const auto user_api_port = free_loopback_port();
  const nlohmann::json document = {
      {"log", {{"loglevel", "info"}}},
      {"api", {{"tag", "user-api"}, {"services", {"HandlerService", "LoggerService"}}}},
      {"inbounds", {{{"tag", "api-in"}, {"protocol", "dokodemo-door"}, {"listen", "127.0.0.1"}, {"port", user_api_port},
                     {"settings", {{"address", "127.0.0.1"}}}}}},
      {"outbounds", {{{"protocol", "shadowsocks"}, {"tag", "proxy"},
                      {"settings", {{"servers", {{{"address", "127.0.0.1"}, {"port", port}, {"method", "aes-256-gcm"},
                                                  {"password", "e2e-secret"}}}}}}}}},
      {"routing", {{"rules", {{{"type", "field"}, {"inboundTag", {"api-in"}}, {"outboundTag", "user-api"}}}}}},
  };
  Server s = server(Protocol::custom, 0);
  s.address = std::string(model::custom_server_address);
  s.json_config = document.dump();

  start_and_fetch(s, {}, peer);
  if (HasFatalFailure()) return;

  const auto running = nlohmann::json::parse(read_file(manager->config_path()));
  EXPECT_EQ(running["api"], (nlohmann::json{{"tag", "api"}, {"services", {"StatsService"}}})) << running.dump(2);
  EXPECT_EQ(running.dump().find("user-api"), std::string::npos) << running.dump(2);
  EXPECT_EQ(running.dump().find("HandlerService"), std::string::npos) << running.dump(2);
  EXPECT_FALSE(loopback_port_open(user_api_port));

  expect_counted_traffic();

  runtime.block_on(manager->stop());
  EXPECT_FALSE(loopback_port_open(socks_port));
}

TEST_F(CoreEndToEnd, ConfigurationTheCoreRefusesShowsItsExitAndItsOwnError) {
  // Debian's v2ray predates gRPC: it refuses the configuration and exits with 23.
  auto s = server(Protocol::vmess, free_loopback_port());
  s.uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
  s.transport = Transport::grpc;
  s.grpc = model::GrpcSettings{"e2e"};
  auto started = runtime.block_on(manager->start(s, {}, "proxy", false));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Core exited with status: exit code: 23. Check the config.");
  EXPECT_FALSE(runtime.block_on(manager->is_running()));
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) {
    lines = runtime.block_on(manager->get_logs());
    if (std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.find("grpc") != std::string::npos; })) break;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
    return l.find("unknown transport protocol: grpc") != std::string::npos;
  })) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace vorna::core::testing
