// ping_all_servers over 1,000, 10,000 and 100,000 servers whose ports are closed (every probe
// is three refusals), through the whole command: the copy of the targets, the bounded probes,
// the results stored by id and the state saved. Prints the time per server at each size and
// its ratio to the smallest size's (flat: at most 2), and the most descriptors the process
// held during the 1,000-server run (one socket a server at most, beside the program's own).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loopback.hpp"
#include "ping_all_servers_run.hpp"
#include "probes/ping.hpp"

namespace {

using namespace vorna;

std::vector<std::size_t> sizes() {
  if (std::getenv("VORNA_BENCH_SMOKE") != nullptr) return {100, 1000};
  return {1000, 10000, 100000};
}

model::AppState closed_servers(std::size_t count, std::uint16_t port) {
  auto state = model::fresh_state();
  state.servers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    model::Server server;
    server.id = "5f1c8f3e-3a4b-4c2d-9e8f-" + std::to_string(100000000000 + i);
    server.name = "Server " + std::to_string(i);
    server.address = "127.0.0.1";
    server.port = port;
    server.protocol = model::Protocol::vless;
    server.latency_ms = static_cast<std::uint32_t>(i % 500);
    state.servers.push_back(std::move(server));
  }
  return state;
}

void BM_PingAllServersClosedPorts(benchmark::State& state) {
  auto port = testing::free_loopback_port();
  for (auto _ : state) {
    std::vector<double> per_server;
    std::size_t peak_at_1000 = 0;
    for (auto count : sizes()) {
      auto run = testing::run_ping_all_servers(closed_servers(count, port));
      if (!run.results || run.results->size() != count) state.SkipWithError("ping_all_servers left servers out");
      per_server.push_back(run.seconds / static_cast<double>(count));
      if (count == 1000) peak_at_1000 = run.peak_descriptors;
      auto ratio = per_server.back() / per_server.front();
      state.counters["us_per_server_" + std::to_string(count)] = per_server.back() * 1e6;
      std::printf("ping_all_servers, %zu closed servers: %.2f s, %.1f us per server, %.2fx the first size's (goal <= 2)\n",
                  count, run.seconds, per_server.back() * 1e6, ratio);
    }
    auto flat = *std::max_element(per_server.begin(), per_server.end()) / per_server.front();
    state.counters["per_server_ratio"] = flat;
    state.counters["peak_fds_1000"] = static_cast<double>(peak_at_1000);
    // All 1,000 at once at most: a socket each, beside what the program holds.
    std::printf("time per server, largest over the first size's: %.2f (goal <= 2); peak descriptors at 1,000 "
                "servers: %zu (goal <= %zu)\n",
                flat, peak_at_1000, std::min<std::size_t>(1000, probes::max_probes_in_flight) + 64);
  }
}
BENCHMARK(BM_PingAllServersClosedPorts)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

#include "probe_bench_main.hpp"
