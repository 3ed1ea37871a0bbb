// Reading a base64 subscription body of 10,000 mixed links (identifier generation included),
// against loading a state.json that holds the same 10,000 servers, in the same run. Prints
// the ratio of the two and the links read per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/app_state.hpp"
#include "model/json_forms.hpp"
#include "proxy/subscription/subscription.hpp"

namespace {

std::size_t link_count() { return std::getenv("VORNA_BENCH_SMOKE") ? 100 : 10000; }

// Only the benchmark needs to write base64; the product only reads it.
std::string encode_base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    for (int shift : {18, 12, 6}) out += alphabet[(v >> shift) & 63];
    out += "=";
  }
  return out;
}

struct Data {
  std::string body;        // base64 of 10,000 links, one a line
  std::string state_json;  // state.json holding the servers of those links

  Data() {
    std::ifstream in(VORNA_FIXTURES_DIR "/proxy/subscription/content/mixed_links.txt");
    std::vector<std::string> samples;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) samples.push_back(line);
    }
    std::string list;
    for (std::size_t i = 0; i < link_count(); ++i) {
      list += samples[i % samples.size()] + "\n";
    }
    body = encode_base64(list);
    vorna::model::AppState state = vorna::model::fresh_state();
    state.servers = vorna::proxy::subscription::parse_subscription_content(body).value();
    if (state.servers.size() != link_count()) {
      std::fprintf(stderr, "the sample links read as %zu servers, not %zu\n", state.servers.size(), link_count());
      std::abort();
    }
    state_json = vorna::model::to_pretty_json(state);
  }
};

Data& data() {
  static Data d;
  return d;
}

void BM_ParseBase64Subscription(benchmark::State& s) {
  for (auto _ : s) {
    auto servers = vorna::proxy::subscription::parse_subscription_content(data().body);
    if (!servers || servers->size() != link_count()) s.SkipWithError("lost servers");
    benchmark::DoNotOptimize(servers);
  }
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations() * link_count()));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * data().body.size()));
}

void BM_LoadStateWithSameServers(benchmark::State& s) {
  for (auto _ : s) {
    auto state = vorna::model::from_json_text<vorna::model::AppState>(data().state_json);
    if (!state || state->servers.size() != link_count()) s.SkipWithError("state did not load");
    benchmark::DoNotOptimize(state);
  }
  s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations() * link_count()));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * data().state_json.size()));
}


// The console output plus the mean time per iteration of every benchmark, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations <= 0) continue;
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration && !means_.contains(name)) {
        seconds_[name] = run.real_accumulated_time / static_cast<double>(run.iterations);
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") {
        // With repetitions the mean of the repetitions counts.
        seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        means_.insert(name);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds_;
  std::set<std::string> means_;
};

}  // namespace

int main(int argc, char** argv) {
  // Two seconds each, so that a slow first touch of fresh memory does not make the figure; the
  // smoke run of the test suite keeps the library's minimum.
  for (auto [name, function] : {std::pair{"BM_ParseBase64Subscription", &BM_ParseBase64Subscription},
                                std::pair{"BM_LoadStateWithSameServers", &BM_LoadStateWithSameServers}}) {
    auto* registered = benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond);
    if (!std::getenv("VORNA_BENCH_SMOKE")) registered->MinTime(2.0);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto parse = reporter.seconds_.find("BM_ParseBase64Subscription");
  auto load = reporter.seconds_.find("BM_LoadStateWithSameServers");
  if (parse == reporter.seconds_.end() || load == reporter.seconds_.end()) return 0;  // filtered out
  std::printf("subscription parse / state load = %.2f (goal: at most 2.00); %.0f links per second; "
              "%zu links, body %zu bytes, state.json %zu bytes\n",
              parse->second / load->second, static_cast<double>(link_count()) / parse->second, link_count(),
              data().body.size(), data().state_json.size());
  return 0;
}
