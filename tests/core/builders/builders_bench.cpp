#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

#include "core/singbox_config.hpp"
#include "core/xray_config.hpp"
#include "sample_servers.hpp"

// Building the configuration of one server must never hold up a connect: both builders over
// 1,000 varied servers, with and without writing the text. "per_document" is the time of one.
namespace {

using namespace vorna;
using vorna::model::Server;

// The samples each core carries (Xray-core refuses the QUIC, SSH, WireGuard and tun ones;
// sing-box the xhttp and tun ones).
std::vector<Server> varied_servers(bool xray) {
  using core::samples::hysteria2, core::samples::shadowsocks, core::samples::ssh, core::samples::trojan_grpc,
      core::samples::tuic, core::samples::vless_httpupgrade, core::samples::vless_reality_vision,
      core::samples::vless_xhttp, core::samples::vmess_ws_tls, core::samples::wireguard;
  const std::vector<std::function<Server()>> all =
      xray ? std::vector<std::function<Server()>>{vless_reality_vision, vless_xhttp, vless_httpupgrade,
                                                  vmess_ws_tls, shadowsocks, trojan_grpc}
           : std::vector<std::function<Server()>>{vless_reality_vision, vless_httpupgrade, vmess_ws_tls, shadowsocks,
                                                  trojan_grpc, hysteria2, tuic, wireguard, ssh};
  const std::size_t kinds = all.size();
  const std::size_t count = std::getenv("VORNA_BENCH_SMOKE") ? 10 : 1000;
  std::vector<Server> servers;
  for (std::size_t i = 0; i < count; ++i) {
    Server server = all[i % kinds]();
    server.address = "host-" + std::to_string(i) + ".example.com";
    server.port = static_cast<std::uint16_t>(1000 + i);
    server.name = "server " + std::to_string(i);
    servers.push_back(std::move(server));
  }
  return servers;
}

std::vector<model::RoutingRule> varied_rules() {
  std::vector<model::RoutingRule> rules = core::samples::rules();
  for (int i = 0; i < 8; ++i)
    rules.push_back({.id = "b" + std::to_string(i), .domain = "site" + std::to_string(i) + ".example",
                     .action = static_cast<model::RuleAction>(i % 3), .enabled = i % 4 != 0});
  return rules;
}

void per_document(benchmark::State& state, std::size_t documents) {
  state.counters["per_document"] = benchmark::Counter(static_cast<double>(documents),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

template <bool WriteText>
void BM_XrayDocument(benchmark::State& state) {
  const auto servers = varied_servers(true);
  const auto rules = varied_rules();
  for (auto _ : state) {
    for (std::size_t i = 0; i < servers.size(); ++i) {
      auto document = core::xray::build_config(servers[i], 10808, 10809, rules, i % 2 ? "direct" : "proxy");
      if (!document) std::abort();  // every sample is one the core carries
      if constexpr (WriteText) {
        benchmark::DoNotOptimize(core::to_config_text(*document));
      } else {
        benchmark::DoNotOptimize(document);
      }
    }
  }
  per_document(state, servers.size());
}

template <bool WriteText>
void BM_SingboxDocument(benchmark::State& state) {
  const auto servers = varied_servers(false);
  const auto rules = varied_rules();
  for (auto _ : state) {
    for (std::size_t i = 0; i < servers.size(); ++i) {
      auto document = core::singbox::build_config(servers[i], 10808, 10809, i % 3 == 0, rules, i % 2 ? "direct" : "proxy");
      if (!document) std::abort();  // every sample is one the core carries
      if constexpr (WriteText) {
        benchmark::DoNotOptimize(core::to_config_text(*document));
      } else {
        benchmark::DoNotOptimize(document);
      }
    }
  }
  per_document(state, servers.size());
}

BENCHMARK(BM_XrayDocument<false>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XrayDocument<true>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingboxDocument<false>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingboxDocument<true>)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
