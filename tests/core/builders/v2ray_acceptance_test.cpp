#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/custom_config.hpp"
#include "core/xray_config.hpp"
#include "planted_documents.hpp"
#include "sample_servers.hpp"
#include "temp_folder.hpp"

extern char** environ;

// A real core checks the Xray-core documents: v2ray 4.34, the core Xray-core grew from, whose
// JSON configuration Xray-core keeps compatible, loads each document with -test (it parses and
// builds every inbound, outbound and router, then exits without opening a connection).
//
// Checked here: vless (without flow), vmess, shadowsocks with AEAD ciphers and trojan, over
// tcp, kcp, ws, h2 and quic, with and without TLS (server name, allowInsecure, ALPN), with
// routing rules of every action and both default routes.
// Features v2ray 4.34 does not have (the grpc, xhttp and httpupgrade transports, REALITY, the
// vision flow and uTLS fingerprints) are checked against Xray-core's documentation instead, in
// xray_schema_test.cpp, and compared with the golden files.
namespace vorna::core {
namespace {

namespace fs = std::filesystem;
using model::Protocol;
using model::Server;
using model::Transport;

struct CoreRun {
  int exit_code = -1;
  std::string output;
};

// v2ray -test -config <file>, without a shell; standard output and error go to a file.
CoreRun run_v2ray_test(const fs::path& config, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::string exe = VORNA_V2RAY, test = "-test", flag = "-config", file = config.string();
  char* argv[] = {exe.data(), test.data(), flag.data(), file.data(), nullptr};
  pid_t pid = 0;
  CoreRun run;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(log);
  std::ostringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

class V2rayAcceptance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(VORNA_V2RAY)) << "v2ray not installed (bash scripts/install-deps)";
  }

  CoreRun check(const std::string& name, const nlohmann::json& document) {
    const fs::path config = dir_ / (name + ".json");
    std::ofstream(config, std::ios::binary) << to_config_text(document);
    return run_v2ray_test(config, dir_ / (name + ".log"));
  }

  vorna::testing::TempFolder temp_{"v2ray"};
  const fs::path dir_ = temp_.path();
};

Server with_transport(Server server, Transport transport, bool records) {
  server.transport = transport;
  if (records) {
    server.ws = model::WsSettings{.path = "/ws", .host = "cdn.example.com"};
    server.kcp = model::KcpSettings{.header_type = "wechat-video", .seed = "kcp-seed"};
    server.quic = model::QuicSettings{.header_type = "srtp", .quic_security = "aes-128-gcm", .key = "quic-key"};
  }
  return server;
}

std::vector<std::pair<std::string, Server>> accepted_servers() {
  Server vless = samples::base(Protocol::vless, "vless.example.com", 443);
  vless.uuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
  Server vmess = samples::base(Protocol::vmess, "203.0.113.5", 10086);
  vmess.uuid = "a3482e88-686a-4a58-8126-99c9df64b7bf";
  vmess.alter_id = 0;
  Server ss_default = samples::base(Protocol::shadowsocks, "192.0.2.44", 8388);
  ss_default.password = "secret";
  Server ss_chacha = ss_default;
  ss_chacha.method = "chacha20-ietf-poly1305";
  Server ss_aes128 = ss_default;
  ss_aes128.method = "aes-128-gcm";
  Server trojan = samples::base(Protocol::trojan, "trojan.example.com", 443);
  trojan.password = "trojan-secret";

  std::vector<std::pair<std::string, Server>> bases = {
      {"vless", vless}, {"vmess", vmess}, {"ss-default", ss_default}, {"ss-chacha20", ss_chacha},
      {"ss-aes128", ss_aes128}, {"trojan", trojan}};
  const std::pair<std::string, Transport> transports[] = {
      {"tcp", Transport::tcp}, {"kcp", Transport::kcp}, {"ws", Transport::ws}, {"h2", Transport::http}, {"quic", Transport::quic}};

  std::vector<std::pair<std::string, Server>> servers;
  for (const auto& [protocol_name, base] : bases) {
    for (const auto& [transport_name, transport] : transports) {
      for (bool tls : {false, true}) {
        Server server = with_transport(base, transport, tls);  // records present with TLS, absent without
        server.tls.enabled = tls;
        if (tls) {
          server.tls.server_name = base.address;
          server.tls.insecure = true;
          server.tls.alpn = {"h2", "http/1.1"};
        }
        servers.emplace_back(protocol_name + "-" + transport_name + (tls ? "-tls" : ""), server);
      }
    }
  }
  return servers;
}

TEST_F(V2rayAcceptance, AcceptsEveryDocumentOfTheFeaturesItShares) {
  BuildOptions options;
  options.xray_dns_over_https = "https+local://127.0.0.1/dns-query";
  const auto rules = samples::rules();
  int index = 0;
  for (const auto& [name, server] : accepted_servers()) {
    const std::string default_route = (index++ % 2) ? "direct" : "proxy";
    auto document = xray::build_config(server, 10808, 10809, rules, default_route, options);
    ASSERT_TRUE(document.has_value()) << name;
    const CoreRun run = check(name, *document);
    EXPECT_EQ(run.exit_code, 0) << name << "\n" << to_config_text(*document) << "\n" << run.output;
  }
}

// The check sees what it is given: v2ray 4.34 refuses the transports it lacks, which is why
// those documents are compared with golden files instead.
TEST_F(V2rayAcceptance, RefusesTheTransportsItLacks) {
  Server xhttp = samples::vless_xhttp();
  xhttp.tls.fingerprint.reset();
  for (const auto& [name, server] : {std::pair{"grpc", samples::trojan_grpc()}, std::pair{"xhttp", xhttp}}) {
    auto document = xray::build_config(server, 10808, 10809, {}, "proxy");
    ASSERT_TRUE(document.has_value());
    const CoreRun run = check(name, *document);
    EXPECT_NE(run.exit_code, 0) << name;
    EXPECT_NE(run.output.find("unknown transport protocol"), std::string::npos) << run.output;
  }
}

// A custom document from a subscription with every member the merge drops planted at every
// depth (planted_documents.hpp), less what v2ray 4.34 cannot load (the WireGuard outbound, an
// inline certificate it would parse). As written, v2ray creates the planted log files at load
// already; merged, it loads the document, statistics service and all, and writes nothing.
TEST_F(V2rayAcceptance, LoadsAMergedPlantedDocumentThatWritesNoFile) {
  const fs::path planted_dir = dir_ / "planted";
  fs::create_directories(planted_dir);
  nlohmann::json base = planted::xray_base();
  base["outbounds"].erase(2);
  base["outbounds"][0]["streamSettings"]["tlsSettings"].erase("certificates");
  const nlohmann::json hostile = planted::xray_planted(base, planted_dir);

  auto raw = check("planted-raw", hostile);
  EXPECT_NE(raw.output.find("Configuration OK"), std::string::npos) << raw.output;
  EXPECT_FALSE(fs::is_empty(planted_dir)) << "v2ray no longer writes its logs at load: " << raw.output;
  fs::remove_all(planted_dir);
  fs::create_directories(planted_dir);

  const auto merged = manager::merge_custom_config(hostile.dump(), model::CoreType::Xray, 10808, 10809, false, {},
                                                   "proxy");
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(merged->at("api"), xray::api_block());
  EXPECT_EQ(merged->dump().find(planted_dir.string()), std::string::npos) << merged->dump(2);
  auto run = check("planted-merged", *merged);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Configuration OK"), std::string::npos) << run.output;
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(planted_dir)) written.push_back(entry.path().filename());
  EXPECT_EQ(written, std::vector<std::string>{});
}

}  // namespace
}  // namespace vorna::core
