#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/traffic_stats.hpp"
#include "json/document.hpp"

// Reading sing-box's GET /connections with thousands of open connections: the event reader
// against the whole-tree parse it replaced (the baseline), in the same run. Prints the time
// ratio and the memory the tree held.
namespace {

std::string connections_body(int connections) {
  std::string body = R"({"downloadTotal": 200, "uploadTotal": 100, "connections": [)";
  for (int i = 0; i < connections; ++i) {
    body += (i ? "," : "");
    body += R"({"id":"3f1c2a4e-5b6d-4c7e-8f90-)" + std::to_string(100000000000 + i) +
            R"(","metadata":{"network":"tcp","type":"socks/socks-in","sourceIP":"127.0.0.1","destinationIP":"203.0.113.7",)"
            R"("sourcePort":"51234","destinationPort":"443","host":"www.example.com","dnsMode":"normal","processPath":""},)"
            R"("upload":1234,"download":56789,"start":"2026-12-17T03:30:00.123456789Z","chains":["proxy"],)"
            R"("rule":"final","rulePayload":""})";
  }
  return body + R"(], "memory": 1234567})";
}

const std::string& body() {
  static const std::string text = connections_body(10000);
  return text;
}

void BM_TreeParse(benchmark::State& state) {  // the baseline
  for (auto _ : state) {
    auto tree = vorna::json::parse_document(body());
    benchmark::DoNotOptimize(tree->at("uploadTotal").get<std::uint64_t>());
  }
}

void BM_EventReader(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vorna::core::parse_singbox_connections(body()));
}

BENCHMARK(BM_TreeParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventReader)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

std::size_t heap_in_use() { return mallinfo2().uordblks; }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double tree = reporter.times["BM_TreeParse"], events = reporter.times["BM_EventReader"];
  if (tree > 0 && events > 0) std::printf("10,000 connections, %.1f MiB: tree parse / event reader = %.2f\n",
                                          body().size() / 1048576.0, tree / events);
  const std::size_t before = heap_in_use();
  auto tree_value = vorna::json::parse_document(body());
  const std::size_t held = heap_in_use() - before;
  std::printf("the tree holds %.1f MiB (%.1f times the body); the event reader keeps no connection\n", held / 1048576.0,
              static_cast<double>(held) / static_cast<double>(body().size()));
  benchmark::DoNotOptimize(tree_value);
  benchmark::Shutdown();
  return 0;
}
