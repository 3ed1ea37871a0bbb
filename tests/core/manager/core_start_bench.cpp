// A core start up to its first successful health probe, against the fake core that listens
// at once, compared with the fake core's own time to listen, both measured in this run.
// The start sleeps its first 100 ms round before the first probe, so what it adds of its own
// is start - 100 ms; the counters print that and the ratio start / listen.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/manager.hpp"
#include "loopback.hpp"
#include "temp_folder.hpp"
#include "runtime/process.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vorna::testing::free_loopback_port;
using vorna::testing::loopback_port_open;


void BM_StartToFirstProbe(benchmark::State& state) {
  vorna::runtime::Runtime runtime;
  auto context = runtime.context();
  vorna::testing::TempFolder temp("bench");
  const fs::path& root = temp.path();
  fs::create_directories(root / "resource");
  fs::create_symlink(VORNA_FAKE_CORE, root / "resource" / "sing-box");
  auto port = free_loopback_port();
  nlohmann::json fake{{"listen_port", port}};

  vorna::core::CoreManagerOptions options;
  options.data_dir = root / "data";
  options.program_dir = std::nullopt;
  options.search_path = "";
  options.supervisor = VORNA_CORE_SUPERVISOR;
  options.config_source = [fake](const vorna::core::ConfigRequest&) {
    return std::expected<vorna::core::ProducedConfig, std::string>(vorna::core::ProducedConfig{{{"fake", fake}}, false});
  };
  auto manager = vorna::core::CoreManager::create(context, options);
  runtime.block_on(manager.apply_startup_settings(root / "resource", vorna::model::CoreType::SingBox, port, 0));
  // The baseline runs the same configuration file.
  std::ofstream(root / "baseline.json") << nlohmann::json{{"fake", fake}}.dump();

  double start_total = 0, listen_total = 0;
  for (auto _ : state) {
    // Baseline: the fake core started directly, polled every 100 us until it accepts.
    auto began = Clock::now();
    auto child = context.launcher->spawn(
        context.executor, vorna::runtime::LaunchSpec{VORNA_FAKE_CORE, {"-config", (root / "baseline.json").string()},
                                                     vorna::runtime::Output::discard, vorna::runtime::Output::discard});
    while (!loopback_port_open(port)) std::this_thread::sleep_for(std::chrono::microseconds(100));
    double listen = std::chrono::duration<double>(Clock::now() - began).count();
    runtime.block_on(child->terminate(std::chrono::seconds(1)));

    began = Clock::now();
    auto started = runtime.block_on(manager.start(vorna::model::Server{}, {}, "proxy", false));
    double start = std::chrono::duration<double>(Clock::now() - began).count();
    if (!started) state.SkipWithError(started.error().c_str());
    runtime.block_on(manager.stop());

    state.SetIterationTime(start);
    start_total += start;
    listen_total += listen;
  }
  auto n = static_cast<double>(state.iterations());
  state.counters["start_ms"] = 1000 * start_total / n;
  state.counters["listen_ms"] = 1000 * listen_total / n;
  state.counters["own_ms_beyond_first_round"] = 1000 * start_total / n - 100;
  state.counters["ratio_start_to_listen"] = start_total / listen_total;
}
BENCHMARK(BM_StartToFirstProbe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
