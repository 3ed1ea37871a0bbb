// Load and save of a state with many servers, against nlohmann's own DOM parse and dump(2)
// of the same text in the same run. Goals: reading at most 1.5 times the parse, writing no
// slower than the dump. Then the reader's memory over the size of its text, for this state and
// for a large array of zeros in an unknown key (refused).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "model/json_forms.hpp"
#include "model/state_file.hpp"
#include "sample_state.hpp"
#include "temp_folder.hpp"

namespace {

using namespace vorna::model;

std::size_t server_count() { return std::getenv("VORNA_BENCH_SMOKE") ? 100 : 10000; }

struct Data {
  AppState state = testing::sample_state(server_count());
  std::string text = state_text(state);
  nlohmann::json dom = nlohmann::json::parse(text);
  vorna::testing::TempFolder folder;
};

Data& data() {
  static Data d;
  return d;
}

void set_bytes(benchmark::State& s) {
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(data().text.size()));
}

void BM_ReadState(benchmark::State& s) {
  for (auto _ : s) {
    auto state = from_json_text<AppState>(data().text);
    if (!state) s.SkipWithError(state.error().c_str());
    benchmark::DoNotOptimize(state);
  }
  set_bytes(s);
}

void BM_NlohmannParse(benchmark::State& s) {
  for (auto _ : s) {
    auto dom = nlohmann::json::parse(data().text);
    benchmark::DoNotOptimize(dom);
  }
  set_bytes(s);
}

void BM_WriteState(benchmark::State& s) {
  for (auto _ : s) {
    std::string text = to_pretty_json(data().state);
    benchmark::DoNotOptimize(text);
  }
  set_bytes(s);
}

void BM_NlohmannDump(benchmark::State& s) {
  for (auto _ : s) {
    std::string text = data().dom.dump(2);
    benchmark::DoNotOptimize(text);
  }
  set_bytes(s);
}

// The whole start-up load: the checks of the path, reading the file, UTF-8 and the reader.
void BM_LoadStateFile(benchmark::State& s) {
  const auto path = data().folder / "load.json";
  vorna::testing::write_bytes(path, data().text);
  for (auto _ : s) {
    StateFile file(path);
    auto state = file.load_state();
    if (file.last_load() != LoadOutcome::loaded) s.SkipWithError("the file did not load");
    benchmark::DoNotOptimize(state);
  }
  set_bytes(s);
}

// The whole save of a command: text, temporary file, two fsyncs and the rename. Dominated by
// the storage; for information only.
void BM_SaveStateFile(benchmark::State& s) {
  StateFile file(data().folder / "save.json");
  for (auto _ : s) file.save_state(data().state);
  set_bytes(s);
}

BENCHMARK(BM_ReadState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStateFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveStateFile)->Unit(benchmark::kMillisecond);

// Keeps the time of every benchmark for the ratios printed at the end: the median when the
// run has repetitions, else the single measurement.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedRealTime();
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians_.contains(name)) {
        times_[name] = run.GetAdjustedRealTime();
      }
    }
  }

  void print_ratios() const {
    std::printf("\nstate with %zu servers, %zu bytes\n", server_count(), data().text.size());
    ratio("read / nlohmann parse", "BM_ReadState", "BM_NlohmannParse", 1.5);
    ratio("load file / nlohmann parse", "BM_LoadStateFile", "BM_NlohmannParse", 1.5);
    ratio("write / nlohmann dump(2)", "BM_WriteState", "BM_NlohmannDump", 1.0);
  }

 private:
  void ratio(const char* label, const std::string& ours, const std::string& theirs, double goal) const {
    auto a = times_.find(ours), b = times_.find(theirs);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    double r = a->second / b->second;
    std::printf("%-28s %.3f (goal <= %.1f: %s)\n", label, r, goal, r <= goal ? "met" : "missed");
  }

  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

// The reader's memory against the size of its text, each in a child process of its own so
// that the peak belongs to that one read: the growth of the peak resident size while the text
// is read, over the text's size.
double peak_growth_over_text(const std::string& text) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    auto state = from_json_text<AppState>(text);
    benchmark::DoNotOptimize(state);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    double ratio = static_cast<double>(after.ru_maxrss - before.ru_maxrss) * 1024.0 / static_cast<double>(text.size());
    (void)!::write(fds[1], &ratio, sizeof ratio);
    ::_exit(0);
  }
  ::close(fds[1]);
  double ratio = -1;
  if (::read(fds[0], &ratio, sizeof ratio) != sizeof ratio) ratio = -1;
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return ratio;
}

void print_memory_ratios() {
  const std::size_t zeros_bytes = std::getenv("VORNA_BENCH_SMOKE") ? 4'000'000 : 200'000'000;
  std::string zeros = R"({"unknown":[0)";
  zeros.reserve(zeros_bytes + 64);
  while (zeros.size() < zeros_bytes) zeros += ",0";
  zeros += R"(],"servers":[],"subscriptions":[],"selected_core":"xray"})";
  std::printf("\nreader memory (growth of the peak resident size / text size; goal <= 10)\n");
  std::printf("%-28s %.2f\n", "this state", peak_growth_over_text(data().text));
  std::printf("%-28s %.2f (%zu MB of zeros in an unknown key)\n", "array of zeros, refused", peak_growth_over_text(zeros),
              zeros.size() / 1'000'000);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  data();  // build the state before any timing starts
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  print_memory_ratios();
  benchmark::Shutdown();
  return 0;
}
