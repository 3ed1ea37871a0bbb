// The cost of the supervisor: a child that exits at once, started and waited for plainly and
// under the supervisor in the same run; the counters print both and their ratio.

#include <chrono>

#include <benchmark/benchmark.h>

#include "runtime/process.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vorna::runtime;

double spawn_and_wait(Runtime& runtime, const LaunchSpec& spec) {
  auto context = runtime.context();
  auto began = Clock::now();
  auto child = context.launcher->spawn(context.executor, spec);
  if (!child) throw std::runtime_error(child.error().message());
  runtime.block_on(child->wait());
  return std::chrono::duration<double>(Clock::now() - began).count();
}

void BM_SpawnPlainAndSupervised(benchmark::State& state) {
  Runtime runtime;
  const LaunchSpec plain{"/bin/true", {}, Output::pipe, Output::pipe};
  LaunchSpec supervised = plain;
  supervised.supervisor = Supervision{VORNA_CORE_SUPERVISOR, std::chrono::seconds(2)};
  double plain_total = 0, supervised_total = 0;
  for (auto _ : state) {
    plain_total += spawn_and_wait(runtime, plain);
    double once = spawn_and_wait(runtime, supervised);
    supervised_total += once;
    state.SetIterationTime(once);
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["plain_ms"] = 1000 * plain_total / n;
  state.counters["supervised_ms"] = 1000 * supervised_total / n;
  state.counters["ratio_supervised_to_plain"] = supervised_total / plain_total;
}
BENCHMARK(BM_SpawnPlainAndSupervised)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
