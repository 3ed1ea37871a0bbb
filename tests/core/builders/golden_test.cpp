#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/singbox_config.hpp"
#include "core/xray_config.hpp"
#include "sample_servers.hpp"

// Whole documents compared byte for byte with the files under tests/fixtures/core/. After a
// deliberate change, VORNA_UPDATE_GOLDEN=1 rewrites the files; review the diff before keeping it.
namespace vorna::core {
namespace {

namespace fs = std::filesystem;
using model::Server;

struct Golden {
  std::string file;  // under tests/fixtures/core/
  std::function<Server()> server;
  bool tun;
  std::string default_route;
};

const std::vector<Golden>& xray_cases() {
  static const std::vector<Golden> cases = {
      {"xray/vless-reality-vision.json", samples::vless_reality_vision, false, "proxy"},
      {"xray/vless-xhttp.json", samples::vless_xhttp, false, "direct"},
      {"xray/vless-httpupgrade.json", samples::vless_httpupgrade, false, ""},
      {"xray/vmess-ws-tls.json", samples::vmess_ws_tls, false, "direct"},
      {"xray/shadowsocks.json", samples::shadowsocks, false, "proxy"},
      {"xray/trojan-grpc.json", samples::trojan_grpc, false, "direct"},
  };
  return cases;
}

const std::vector<Golden>& singbox_cases() {
  static const std::vector<Golden> cases = [] {
    // Each server with its default route in proxy mode ("direct" or "proxy"); TUN mode takes the other.
    struct Entry {
      std::string name;
      std::function<Server()> server;
      bool direct;
    };
    const std::vector<Entry> servers = {
        {"vless-reality-vision", samples::vless_reality_vision, false},
        {"vless-httpupgrade", samples::vless_httpupgrade, false},
        {"vmess-ws-tls", samples::vmess_ws_tls, true},
        {"shadowsocks", samples::shadowsocks, false},
        {"trojan-grpc", samples::trojan_grpc, true},
        {"hysteria2", samples::hysteria2, false},
        {"tuic", samples::tuic, true},
        {"wireguard", samples::wireguard, false},
        {"ssh", samples::ssh, false},
    };
    std::vector<Golden> list;
    for (const auto& [name, server, direct] : servers) {
      list.push_back({"singbox/" + name + ".json", server, false, direct ? "direct" : "proxy"});
      list.push_back({"singbox/" + name + "-tun.json", server, true, direct ? "" : "direct"});
    }
    return list;
  }();
  return cases;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void compare(const Golden& golden, const ConfigResult& document) {
  ASSERT_TRUE(document.has_value()) << golden.file << ": " << document.error();
  const std::string text = to_config_text(*document);
  const fs::path path = fs::path(VORNA_FIXTURES_DIR) / "core" / golden.file;
  if (std::getenv("VORNA_UPDATE_GOLDEN")) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  ASSERT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(text, read_file(path)) << golden.file;
}

TEST(Golden, XrayDocuments) {
  const auto rules = samples::rules();
  for (const auto& golden : xray_cases())
    compare(golden, xray::build_config(golden.server(), 10808, 10809, rules, golden.default_route));
}

// sing-box has no xhttp transport and no tun outbound: these two samples get the builder's
// refusal, never a document (the whole refusal table is in singbox_schema_test.cpp).
TEST(Golden, SingboxRefusesWhatItCannotCarry) {
  for (const auto& server : {samples::vless_xhttp(), samples::tun()})
    for (bool tun : {false, true})
      EXPECT_FALSE(singbox::build_config(server, 10808, 10809, tun, samples::rules(), "proxy").has_value())
          << model::json_text(server.protocol);
}

TEST(Golden, SingboxDocuments) {
  const auto rules = samples::rules();
  for (const auto& golden : singbox_cases())
    compare(golden, singbox::build_config(golden.server(), 10808, 10809, golden.tun, rules, golden.default_route));
}

}  // namespace
}  // namespace vorna::core
