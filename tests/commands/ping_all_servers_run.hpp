#pragma once

// One ping_all_servers call through the whole command over a state of the caller's: the copy
// of the targets, the probes, the results stored by id and the state saved. For the latency
// benchmarks, which time it and count the descriptors it holds.

#include <chrono>
#include <cstddef>
#include <future>
#include <optional>

#include <nlohmann/json.hpp>

#include "commands/context.hpp"
#include "commands/dispatch.hpp"
#include "core/manager.hpp"
#include "descriptors.hpp"
#include "model/state_file.hpp"
#include "probes/ping.hpp"
#include "runtime/runtime.hpp"
#include "temp_folder.hpp"

namespace vorna::testing {

struct PingAllServersRun {
  double seconds = 0;
  std::size_t peak_descriptors = 0;
  std::optional<nlohmann::json> results;  // none when the command failed
};

// `ping` as the probes' limits, the program's own by default.
inline PingAllServersRun run_ping_all_servers(model::AppState state, probes::PingOptions ping = {}) {
  TempFolder folder{"latency-bench"};
  runtime::Runtime runtime;
  auto manager = core::CoreManager::create(runtime.context(), core::CoreManagerOptions{.data_dir = folder.path()});
  auto context = commands::make_app_context(std::move(manager), std::move(state),
                                            model::StateFile(folder / "state.json"), nullptr);
  context->ping = ping;
  std::promise<commands::TextAnswer> promise;
  auto future = promise.get_future();
  commands::Invocation call{"ping_all_servers", nlohmann::json::object(),
                            commands::Responder::with_text_sink(
                                [&promise](commands::TextAnswer answer) { promise.set_value(std::move(answer)); })};
  PingAllServersRun run;
  DescriptorSampler sampler;
  auto started = std::chrono::steady_clock::now();
  commands::handle_invoke(runtime.context(), context, std::move(call));
  auto answer = future.get();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.peak_descriptors = sampler.highest();
  if (answer) run.results = nlohmann::json::parse(*answer);
  return run;
}

}  // namespace vorna::testing
