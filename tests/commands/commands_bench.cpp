// The cost of the command layer alone: a trivial command through the whole dispatcher
// (argument text parsed, state lock, compact answer), and get_servers over a large list against
// the compact writer alone on the same summaries, measured in the same run. The shell's bridge
// (the message read, the envelope, the page's side) is not in these figures:
// tests/lib/bench/bridge_bench.py measures get_servers through it in the real window.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/context.hpp"
#include "commands/dispatch.hpp"
#include "commands/server_list.hpp"
#include "core/manager.hpp"
#include "model/json_forms.hpp"
#include "model/state_file.hpp"
#include "runtime/runtime.hpp"
#include "median.hpp"
#include "temp_folder.hpp"

namespace {

using namespace vorna;
using Clock = std::chrono::steady_clock;
using testing::median;

bool smoke() { return std::getenv("VORNA_BENCH_SMOKE") != nullptr; }

model::AppState state_with_servers(std::size_t count) {
  model::AppState state = model::fresh_state();
  state.servers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    model::Server server;
    server.id = "5f1c8f3e-3a4b-4c2d-9e8f-" + std::to_string(100000000000 + i);
    server.name = "Server number " + std::to_string(i) + " in Frankfurt";
    server.address = "node" + std::to_string(i) + ".example.net";
    server.port = static_cast<std::uint16_t>(443 + i % 1000);
    server.protocol = i % 2 == 0 ? model::Protocol::vless : model::Protocol::trojan;
    if (i % 3 == 0) server.latency_ms = static_cast<std::uint32_t>(i % 500);
    if (i % 2 == 1) server.subscription_id = "0b7e1a52-9d1e-4a0b-8c3f-2f6d5e4c3b2a";
    state.servers.push_back(std::move(server));
  }
  return state;
}

struct Bench {
  explicit Bench(model::AppState state) {
    auto manager = core::CoreManager::create(runtime.context(), core::CoreManagerOptions{.data_dir = folder.path()});
    context = commands::make_app_context(std::move(manager), std::move(state),
                                         model::StateFile(folder / "state.json"), nullptr);
  }

  // One call as the dispatcher takes it: the argument text parsed, dispatched, the answer
  // awaited as text.
  std::string call(const std::string& name, const std::string& arguments) {
    std::promise<commands::TextAnswer> promise;
    auto future = promise.get_future();
    commands::Invocation invocation{name, nlohmann::json::parse(arguments),
                                    commands::Responder::with_text_sink([&promise](commands::TextAnswer answer) {
                                      promise.set_value(std::move(answer));
                                    })};
    commands::handle_invoke(runtime.context(), context, std::move(invocation));
    return future.get().value();
  }

  testing::TempFolder folder{"commands-bench"};
  runtime::Runtime runtime;
  std::shared_ptr<commands::AppContext> context;
};

void BM_TrivialCommand(benchmark::State& state) {
  Bench bench(model::fresh_state());
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(bench.call("get_onboarding_completed", "{}"));
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.counters["median_us"] = median(micros);
}
BENCHMARK(BM_TrivialCommand);

void BM_GetServers(benchmark::State& state) {
  const std::size_t count = smoke() ? 500 : 10000;
  Bench bench(state_with_servers(count));
  const auto summaries = commands::summarize_servers(state_with_servers(count).servers);
  std::vector<double> command_micros;
  std::vector<double> writer_micros;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The baseline: the compact writer alone on the same summaries, interleaved so that both
    // see the same machine load.
    auto writer_start = Clock::now();
    std::string written = model::to_compact_json(summaries);
    writer_micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - writer_start).count());
    benchmark::DoNotOptimize(written);

    auto start = Clock::now();
    std::string answer = bench.call("get_servers", "{}");
    command_micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (answer != written) state.SkipWithError("get_servers answered other text than the writer");
    bytes = answer.size();
  }
  state.counters["servers"] = static_cast<double>(count);
  state.counters["answer_bytes"] = static_cast<double>(bytes);
  state.counters["command_median_us"] = median(command_micros);
  state.counters["writer_median_us"] = median(writer_micros);
  state.counters["ratio_vs_writer"] = median(command_micros) / std::max(median(writer_micros), 1e-9);
}
BENCHMARK(BM_GetServers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
