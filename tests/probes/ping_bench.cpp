// ping_all over 1,000 loopback targets, with the probes capped by the descriptor limit,
// against one probe round of the same targets with every probe started at once, in the same
// run. Two kinds of target: listeners that accept, and a listener whose accept queue is full
// (no handshake ever completes; 200 ms limit). Prints the ratio of the two wall times and the
// highest number of open descriptors while each run was in flight.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "descriptors.hpp"
#include "listeners.hpp"
#include "platform/descriptor_limit.hpp"
#include "runtime/runtime.hpp"
#include "probes/ping.hpp"

namespace {

using namespace vorna;
using Clock = std::chrono::steady_clock;
constexpr auto stalled_limit = std::chrono::milliseconds(200);

std::size_t target_count() { return std::getenv("VORNA_BENCH_SMOKE") ? 100 : 1000; }

struct Run {
  double seconds = 0;
  std::size_t descriptors_above_idle = 0;
  std::size_t reachable = 0;
};

Run timed_run(runtime::Runtime& runtime, const std::vector<probes::PingTarget>& targets, probes::PingOptions options) {
  auto idle = testing::open_descriptors();
  testing::DescriptorSampler sampler;
  auto started = Clock::now();
  auto results = runtime::block_on(runtime.executor(), probes::ping_all(targets, options));
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  run.descriptors_above_idle = sampler.highest() > idle ? sampler.highest() - idle : 0;
  for (const auto& result : results) run.reachable += result.latency_ms.has_value();
  return run;
}

void report(benchmark::State& state, const char* kind, std::size_t targets, const Run& capped, const Run& at_once,
            std::size_t cap) {
  state.counters["ratio"] = capped.seconds / at_once.seconds;
  state.counters["capped_s"] = capped.seconds;
  state.counters["at_once_s"] = at_once.seconds;
  state.counters["fds_above_idle"] = static_cast<double>(capped.descriptors_above_idle);
  state.counters["cap"] = static_cast<double>(cap);
  state.counters["reachable"] = static_cast<double>(capped.reachable);
  std::printf("%s: %zu targets, capped %.3f s, all at once %.3f s, ratio %.2f; descriptors above idle %zu "
              "(all at once %zu, goal <= %zu); reachable %zu\n",
              kind, targets, capped.seconds, at_once.seconds, capped.seconds / at_once.seconds,
              capped.descriptors_above_idle, at_once.descriptors_above_idle, cap + 64, capped.reachable);
}

void BM_PingAllReachable(benchmark::State& state) {
  runtime::Runtime runtime;
  testing::AcceptingListeners listeners(target_count());
  std::vector<probes::PingTarget> targets;
  for (auto port : listeners.ports()) targets.push_back({std::to_string(port), "127.0.0.1", port});
  auto cap = probes::in_flight_cap(platform::soft_descriptor_limit());
  for (auto _ : state) {
    auto at_once = timed_run(runtime, targets, {.max_in_flight = targets.size()});
    auto capped = timed_run(runtime, targets, {});
    report(state, "reachable (goal: ratio <= 2)", targets.size(), capped, at_once, cap);
  }
}

void BM_PingAllNeverAnswering(benchmark::State& state) {
  runtime::Runtime runtime;
  testing::StalledListener stalled;
  std::vector<probes::PingTarget> targets(target_count(), {"stalled", "127.0.0.1", stalled.port()});
  auto cap = probes::in_flight_cap(platform::soft_descriptor_limit());
  for (auto _ : state) {
    auto at_once = timed_run(runtime, targets, {.attempt_limit = stalled_limit, .max_in_flight = targets.size()});
    auto capped = timed_run(runtime, targets, {.attempt_limit = stalled_limit});
    report(state, "never answering", targets.size(), capped, at_once, cap);
    auto limits = capped.seconds / std::chrono::duration<double>(stalled_limit).count();
    state.counters["limits"] = limits;
    std::printf("never answering: %.2f limits of 200 ms (goal <= 3.30)\n", limits);
  }
}

BENCHMARK(BM_PingAllReachable)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PingAllNeverAnswering)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#include "probe_bench_main.hpp"
