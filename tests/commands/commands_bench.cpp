// The cost of the command layer alone: a trivial command through the whole dispatcher
// (argument text parsed, state lock, compact answer), and get_servers over a large list against
// the compact writer alone on the same summaries, measured in the same run. The shell's bridge
// (the message read, the envelope, the page's side) is not in these figures:
// tests/lib/bench/bridge_bench.py measures get_servers through it in the real window. Last, an
// update of a subscription of 10,000 links (downloaded from a local HTTP server) into a state
// of 100,000 servers and into one holding only that subscription's servers, against a plain
// parse of the same body, interleaved in the same run; beside them the write alone of a text of
// the state's size the way every save writes it (private file, syncs), the floor the disk sets.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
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
#include "model/private_file.hpp"
#include "model/state_file.hpp"
#include "platform/free_memory.hpp"
#include "proxy/subscription/subscription.hpp"
#include "runtime/runtime.hpp"
#include "median.hpp"
#include "temp_folder.hpp"
#include "test_http_server.hpp"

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

// A body of `links` share links, the sample links over and over.
std::string subscription_body(std::size_t links) {
  std::ifstream in(VORNA_FIXTURES_DIR "/proxy/subscription/content/mixed_links.txt");
  std::vector<std::string> samples;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) samples.push_back(line);
  }
  std::string body;
  for (std::size_t i = 0; i < links && !samples.empty(); ++i) body += samples[i % samples.size()] + "\n";
  return body;
}

// The state before an update: `others` servers of no subscription, then subscription "S" with
// the servers of `body`.
model::AppState state_before_update(std::size_t others, const std::string& body, const std::string& url) {
  model::AppState state = state_with_servers(others);
  for (model::Server& server : state.servers) server.subscription_id.reset();
  auto servers = proxy::subscription::parse_subscription_content(body).value();
  model::Subscription subscription{.id = "S", .name = "Stored", .url = url, .servers = {}, .updated_at = 1};
  for (model::Server& server : servers) {
    server.subscription_id = "S";
    subscription.servers.push_back(server.id);
  }
  state.servers.insert(state.servers.end(), std::make_move_iterator(servers.begin()),
                       std::make_move_iterator(servers.end()));
  state.subscriptions.push_back(std::move(subscription));
  return state;
}

// update_subscription through the dispatcher, up to its answer (the save written), against
// parse_subscription_content of the same body, the two interleaved.
void BM_UpdateSubscription(benchmark::State& state) {
  const std::size_t links = smoke() ? 100 : 10'000;
  const std::size_t others = static_cast<std::size_t>(state.range(0)) * (smoke() ? 1 : 100);
  const std::string body = subscription_body(links);
  proxy::subscription::testing::TestHttpServer server({{"/list", {.body = body}}});
  model::AppState before = state_before_update(others, body, server.url("/list"));
  const std::string state_text = model::state_text(before);
  Bench bench(std::move(before));
  std::vector<double> update_micros;
  std::vector<double> parse_micros;
  std::vector<double> write_micros;
  for (auto _ : state) {
    auto write_start = Clock::now();
    if (!model::write_private_file(bench.folder / "floor.json", state_text)) state.SkipWithError("the write failed");
    write_micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - write_start).count());

    auto parse_start = Clock::now();
    auto parsed = proxy::subscription::parse_subscription_content(body);
    parse_micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - parse_start).count());
    if (!parsed || parsed->size() != links) state.SkipWithError("the body lost servers");
    benchmark::DoNotOptimize(parsed);
    parsed = {};

    auto start = Clock::now();
    std::string answer = bench.call("update_subscription", R"({"subscriptionId":"S"})");
    update_micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (nlohmann::json::parse(answer).size() != links) state.SkipWithError("the update lost servers");
  }
  state.counters["servers_after"] = static_cast<double>(others + links);
  state.counters["update_median_us"] = median(update_micros);
  state.counters["parse_median_us"] = median(parse_micros);
  state.counters["write_median_us"] = median(write_micros);
  state.counters["state_bytes"] = static_cast<double>(state_text.size());
  const double parse = std::max(median(parse_micros), 1e-9);
  const double ratio = median(update_micros) / parse;
  state.counters["ratio_vs_parse"] = ratio;
  std::printf("update of %zu links into %zu servers (state %zu bytes) / plain parse of the body: %.2fx%s; "
              "the write alone of the state's text / plain parse: %.2fx\n",
              links, others + links, state_text.size(), ratio,
              others > 0 && !smoke() ? (ratio <= 3 ? " (goal: at most 3x: met)" : " (goal: at most 3x: missed)") : "",
              median(write_micros) / parse);
}
// The argument: hundreds of servers of no subscription besides the 10,000 updated.
BENCHMARK(BM_UpdateSubscription)->Arg(0)->Arg(900)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process's resident anonymous memory (heap, arenas, stacks), in KiB.
std::size_t anonymous_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("RssAnon:")) return std::stoul(line.substr(8));
  }
  return 0;
}

void BM_AddDeleteRounds(benchmark::State& state) {
  const std::size_t links = smoke() ? 100 : 100'000;
  constexpr int rounds = 3;
  const std::string body = subscription_body(links);
  proxy::subscription::testing::TestHttpServer server({{"/list", {.body = body}}});
  Bench bench(state_with_servers(1000));
  for (auto _ : state) {
    state.PauseTiming();
    (void)bench.call("get_subscriptions", "{}");  // the runtime's threads at work once
    // Both samples after a trim of the arenas, the call the program makes after each delete:
    // its own runs after the answer, so a sample taken then would race it.
    platform::give_back_free_memory();
    const std::size_t before = anonymous_kib();
    state.ResumeTiming();
    const nlohmann::json add = {{"url", server.url("/list")}};
    for (int round = 0; round < rounds; ++round) {
      if (nlohmann::json::parse(bench.call("add_subscription", add.dump())).size() != links)
        state.SkipWithError("the add lost servers");
      const auto listed = nlohmann::json::parse(bench.call("get_subscriptions", "{}"));
      if (listed.size() != 1) state.SkipWithError("not one subscription");
      const nlohmann::json id = {{"subscriptionId", listed.at(0).at("id")}};
      (void)bench.call("delete_subscription", id.dump());
    }
    state.PauseTiming();
    platform::give_back_free_memory();
    const std::size_t after = anonymous_kib();
    const double ratio = static_cast<double>(after) / static_cast<double>(std::max<std::size_t>(before, 1));
    state.counters["before_mib"] = static_cast<double>(before) / 1024;
    state.counters["after_mib"] = static_cast<double>(after) / 1024;
    state.counters["ratio_vs_before"] = ratio;
    std::printf("anonymous memory after %d rounds of adding and deleting %zu servers / before the first: "
                "%.3f (%.1f -> %.1f MiB)%s\n",
                rounds, links, ratio, static_cast<double>(before) / 1024, static_cast<double>(after) / 1024,
                smoke() ? "" : (ratio <= 1.1 ? " (goal: at most 1.10: met)" : " (goal: at most 1.10: missed)"));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddDeleteRounds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  platform::map_large_blocks_apart();  // as the program does, before any thread starts
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
