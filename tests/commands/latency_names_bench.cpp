// ping_all_servers over 1,000 servers named by host names that a DNS server of the bench's own
// answers after 100 ms, against the same servers by address, in the same run and through the
// whole command. None is silent: every name resolves and every port accepts. Prints the ratio
// of the named run to the run by address (goal <= 2). Each of a probe's three attempts looks
// the name up, so the named run cannot end before three answers' delay (300 ms) while the run
// by address takes tens of milliseconds: it also prints the named run against that floor
// added to the run by address, and against the same names probed 128 at a time, the former
// bound. Runs inside the loopback guard, which lets it bind resolver files of its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dns_server.hpp"
#include "listeners.hpp"
#include "ping_all_servers_run.hpp"
#include "platform/descriptor_limit.hpp"
#include "probes/ping.hpp"
#include "resolver_files.hpp"

namespace {

using namespace vorna;
using namespace std::chrono_literals;

constexpr auto dns_delay = 100ms;

std::size_t server_count() { return std::getenv("VORNA_BENCH_SMOKE") != nullptr ? 100 : 1000; }

model::AppState servers_at(const std::vector<std::string>& addresses, std::uint16_t port) {
  auto state = model::fresh_state();
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    model::Server server;
    server.id = "s" + std::to_string(i);
    server.name = "Server " + server.id;
    server.address = addresses[i];
    server.port = port;
    server.protocol = model::Protocol::vless;
    state.servers.push_back(std::move(server));
  }
  return state;
}

// Whether every server of the run got a latency, in list order.
bool all_reachable(const testing::PingAllServersRun& run, std::size_t count) {
  if (!run.results || run.results->size() != count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& result = (*run.results)[i];
    if (result[0] != "s" + std::to_string(i) || !result[1].is_number_unsigned()) return false;
  }
  return true;
}

void BM_NamedServersAgainstAddresses(benchmark::State& state) {
  testing::AcceptingListeners listening;
  std::map<std::string, testing::DnsServer::Record> records;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < server_count(); ++i) {
    names.push_back("s" + std::to_string(i) + ".test");
    records.emplace(names.back(), testing::DnsServer::answering("127.0.0.1", dns_delay));
  }
  testing::DnsServer dns(std::move(records), 53);
  std::vector<std::string> addresses(names.size(), "127.0.0.1");
  for (auto _ : state) {
    auto by_address = testing::run_ping_all_servers(servers_at(addresses, listening.port()));
    auto by_name = testing::run_ping_all_servers(servers_at(names, listening.port()));
    auto by_name_bounded = testing::run_ping_all_servers(servers_at(names, listening.port()), {.max_in_flight = 128});
    if (!all_reachable(by_address, names.size()) || !all_reachable(by_name, names.size()) ||
        !all_reachable(by_name_bounded, names.size())) {
      state.SkipWithError("a server reachable by name or address got no latency");
      return;
    }
    auto floor = by_address.seconds + probes::ping_attempts * std::chrono::duration<double>(dns_delay).count();
    auto ratio = by_name.seconds / by_address.seconds;
    state.counters["ratio"] = ratio;
    state.counters["ratio_to_floor"] = by_name.seconds / floor;
    state.counters["bounded_ratio"] = by_name_bounded.seconds / by_name.seconds;
    state.counters["by_name_s"] = by_name.seconds;
    state.counters["by_address_s"] = by_address.seconds;
    state.counters["by_name_peak_fds"] = static_cast<double>(by_name.peak_descriptors);
    std::printf("ping_all_servers over %zu servers behind a %lld ms DNS server: by name %.3f s, by address %.3f s, "
                "ratio %.2f (goal <= 2); against by address plus three answers' delay %.2f; 128 at a time by name "
                "%.3f s, %.2fx all at once; peak descriptors by name %zu, by address %zu\n",
                names.size(), static_cast<long long>(dns_delay.count()), by_name.seconds, by_address.seconds, ratio,
                by_name.seconds / floor, by_name_bounded.seconds, by_name_bounded.seconds / by_name.seconds,
                by_name.peak_descriptors, by_address.peak_descriptors);
  }
}
BENCHMARK(BM_NamedServersAgainstAddresses)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Resolver files of the bench's own, bound before any thread starts; then the descriptor
// limit raised as the program does at start-up.
int main(int argc, char** argv) {
  vorna::testing::TempFolder folder{"resolver"};
  auto error = vorna::testing::use_own_resolver_files(folder.path(), "nameserver 127.0.0.1\n",
                                                      "127.0.0.1 localhost\n::1 localhost ip6-localhost\n");
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  vorna::platform::raise_descriptor_limit();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
