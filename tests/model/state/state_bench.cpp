// Load and save of states with many servers, against nlohmann's own DOM parse and dump(2) of
// the same text in the same run, at each size of VORNA_BENCH_SERVERS (default 10000,100000).
// Goals: reading and loading at most 0.15 times the parse, writing no slower than the dump. The
// read's and the load's ratios come from rounds that take each in turn with the parse, the
// median of each side: a busy moment then costs both alike, not the one that ran alone. The
// read and the load have rounds of their own: a load gives its text's pages back, and a read
// that next reused that memory would pay to fault it in again. Then the memory of a whole
// start-up load, each in a fresh process: its peak resident size over the size of the file.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "model/json_forms.hpp"
#include "model/results.hpp"
#include "model/state_file.hpp"
#include "median.hpp"
#include "sample_state.hpp"
#include "temp_folder.hpp"

namespace {

using namespace vorna::model;

bool smoke() { return std::getenv("VORNA_BENCH_SMOKE") != nullptr; }

std::vector<std::size_t> server_counts() {
  if (smoke()) return {100};
  const char* list = std::getenv("VORNA_BENCH_SERVERS");
  std::string text = list != nullptr ? list : "10000,100000";
  std::vector<std::size_t> counts;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    if (comma > at) counts.push_back(std::stoul(text.substr(at, comma - at)));
    at = comma + 1;
  }
  return counts;
}

// One size's sample, built before any timing starts. The DOM for the dump is built on first
// use, also outside the timed loop: it is large, and only the dump needs it.
struct Data {
  explicit Data(std::size_t servers) : servers(servers), state(testing::sample_state(servers)), text(state_text(state)) {
    vorna::testing::write_bytes(file, text);
  }
  const nlohmann::json& dom() {
    if (!dom_) dom_ = nlohmann::json::parse(text);
    return *dom_;
  }
  // get_servers' answer as a DOM, for nlohmann's compact dump of the same list.
  const nlohmann::json& summaries_dom() {
    if (!summaries_dom_) summaries_dom_ = nlohmann::json::parse(server_summaries_json(state.servers));
    return *summaries_dom_;
  }

  std::size_t servers;
  AppState state;
  std::string text;
  vorna::testing::TempFolder folder;
  std::filesystem::path file = folder / "load.json";

 private:
  std::optional<nlohmann::json> dom_;
  std::optional<nlohmann::json> summaries_dom_;
};

std::map<std::size_t, std::unique_ptr<Data>>& samples() {
  static std::map<std::size_t, std::unique_ptr<Data>> by_count;
  return by_count;
}

Data& data(const benchmark::State& s) { return *samples().at(static_cast<std::size_t>(s.range(0))); }

void set_bytes(benchmark::State& s) {
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(data(s).text.size()));
}

// The reader over the text in memory; its message when it refused the text.
std::optional<std::string> read_once(const Data& d) {
  auto state = from_json_text<AppState>(d.text);
  benchmark::DoNotOptimize(state);
  if (!state) return std::move(state.error());
  return std::nullopt;
}

void BM_ReadState(benchmark::State& s) {
  Data& d = data(s);
  for (auto _ : s) {
    if (auto refused = read_once(d)) s.SkipWithError(refused->c_str());
  }
  set_bytes(s);
}

void BM_NlohmannParse(benchmark::State& s) {
  Data& d = data(s);
  for (auto _ : s) {
    auto dom = nlohmann::json::parse(d.text);
    benchmark::DoNotOptimize(dom);
  }
  set_bytes(s);
}

void BM_WriteState(benchmark::State& s) {
  Data& d = data(s);
  for (auto _ : s) {
    std::string text = to_pretty_json(d.state);
    benchmark::DoNotOptimize(text);
  }
  set_bytes(s);
}

void BM_NlohmannDump(benchmark::State& s) {
  const nlohmann::json& dom = data(s).dom();
  for (auto _ : s) {
    std::string text = dom.dump(2);
    benchmark::DoNotOptimize(text);
  }
  set_bytes(s);
}

// get_servers' text: the servers' summaries, straight from the records.
void BM_WriteSummaries(benchmark::State& s) {
  Data& d = data(s);
  std::size_t bytes = 0;
  for (auto _ : s) {
    std::string text = server_summaries_json(d.state.servers);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_NlohmannDumpSummaries(benchmark::State& s) {
  const nlohmann::json& dom = data(s).summaries_dom();
  std::size_t bytes = 0;
  for (auto _ : s) {
    std::string text = dom.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(bytes));
}

// The whole start-up load: the checks of the path, reading the file, UTF-8 and the reader.
// False when the file did not load.
bool load_once(const Data& d) {
  StateFile file(d.file);
  auto state = file.load_state();
  benchmark::DoNotOptimize(state);
  return file.last_load() == LoadOutcome::loaded;
}

void BM_LoadStateFile(benchmark::State& s) {
  Data& d = data(s);
  for (auto _ : s) {
    if (!load_once(d)) s.SkipWithError("the file did not load");
  }
  set_bytes(s);
}

// The whole save of a command: text, temporary file, two fsyncs and the rename. Dominated by
// the storage; for information only.
void BM_SaveStateFile(benchmark::State& s) {
  Data& d = data(s);
  StateFile file(d.folder / "save.json");
  for (auto _ : s) file.save_state(d.state);
  set_bytes(s);
}

void register_benchmarks() {
  for (std::size_t count : server_counts()) {
    const auto n = static_cast<std::int64_t>(count);
    benchmark::RegisterBenchmark("BM_ReadState", BM_ReadState)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_NlohmannParse", BM_NlohmannParse)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WriteState", BM_WriteState)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_NlohmannDump", BM_NlohmannDump)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WriteSummaries", BM_WriteSummaries)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_NlohmannDumpSummaries", BM_NlohmannDumpSummaries)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_LoadStateFile", BM_LoadStateFile)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SaveStateFile", BM_SaveStateFile)->Arg(n)->Unit(benchmark::kMillisecond);
  }
}

// One line of the ratios printed at the end.
void print_ratio(const char* label, double ratio, double goal) {
  std::printf("%-28s %.3f (goal <= %.2f: %s)\n", label, ratio, goal, ratio <= goal ? "met" : "missed");
}

// ---- interleaved rounds ---------------------------------------------------------------------

struct Medians {
  double ours_ms = 0;
  double parse_ms = 0;
  double simdjson_ms = 0;
  // Processor time of every thread of the process, the same rounds.
  double ours_cpu_ms = 0;
  double parse_cpu_ms = 0;
  double simdjson_cpu_ms = 0;
  std::size_t rounds = 0;
};

struct Spent {
  double wall_ms = 0;
  double cpu_ms = 0;
};

double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class Work>
Spent time_ms(Work work) {
  const double cpu = process_cpu_ms();
  const auto start = std::chrono::steady_clock::now();
  work();
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return {wall, process_cpu_ms() - cpu};
}

// A small block freed and taken again between rounds, so that one round's frees are settled
// before the next is timed.
void settle_heap() {
  void* block = std::malloc(std::size_t{1} << 16);
  benchmark::DoNotOptimize(block);
  std::free(block);
}

// Rounds of `ours`, nlohmann's parse and simdjson's DOM parse of the same text, one of each in
// turn: as many as fit in about `budget_ms`, at least three (one for a smoke run). simdjson's
// parser is made once and reused, its best case.
Medians interleaved_with_parse(const Data& d, double budget_ms, const std::function<void()>& ours) {
  std::vector<double> mine, parse, dom, mine_cpu, parse_cpu, dom_cpu;
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(d.text);
  double spent = 0;
  while (mine.empty() || (!smoke() && (mine.size() < 3 || (spent < budget_ms && mine.size() < 51)))) {
    settle_heap();
    const Spent r = time_ms(ours);
    settle_heap();
    const Spent p = time_ms([&] {
      auto tree = nlohmann::json::parse(d.text);
      benchmark::DoNotOptimize(tree);
    });
    settle_heap();
    const Spent s = time_ms([&] {
      auto element = parser.parse(padded);
      if (element.error() != simdjson::SUCCESS) std::fprintf(stderr, "simdjson refused the text\n");
      benchmark::DoNotOptimize(element);
    });
    mine.push_back(r.wall_ms);
    parse.push_back(p.wall_ms);
    dom.push_back(s.wall_ms);
    mine_cpu.push_back(r.cpu_ms);
    parse_cpu.push_back(p.cpu_ms);
    dom_cpu.push_back(s.cpu_ms);
    spent += r.wall_ms + p.wall_ms + s.wall_ms;
  }
  using vorna::testing::median;
  return {median(mine),     median(parse),     median(dom), median(mine_cpu),
          median(parse_cpu), median(dom_cpu), mine.size()};
}

void print_interleaved_ratios() {
  for (const auto& [count, d] : samples()) {
    const Data& sample = *d;
    const struct {
      const char* name;
      const char* label;
      std::function<void()> ours;
    } sides[] = {
        {"read", "read", [&] {
           if (auto refused = read_once(sample)) std::fprintf(stderr, "the read failed: %s\n", refused->c_str());
         }},
        {"load of the file", "load file", [&] {
           if (!load_once(sample)) std::fprintf(stderr, "the file did not load\n");
         }},
    };
    for (const auto& side : sides) {
      const Medians m = interleaved_with_parse(sample, 4000, side.ours);
      std::printf("\nstate with %zu servers, %zu interleaved rounds; medians wall (processor): %s %.1f (%.1f) ms, "
                  "nlohmann parse %.1f (%.1f) ms, simdjson DOM parse %.1f (%.1f) ms\n",
                  count, m.rounds, side.name, m.ours_ms, m.ours_cpu_ms, m.parse_ms, m.parse_cpu_ms, m.simdjson_ms,
                  m.simdjson_cpu_ms);
      const std::string label = side.label;
      print_ratio((label + " / nlohmann, wall").c_str(), m.ours_ms / m.parse_ms, 0.15);
      print_ratio((label + " / nlohmann, cpu").c_str(), m.ours_cpu_ms / m.parse_cpu_ms, 0.15);
      print_ratio((label + " / simdjson DOM, cpu").c_str(), m.ours_cpu_ms / m.simdjson_cpu_ms, 1.5);
    }
  }
}

// Keeps the time of every benchmark for the ratios printed at the end: the median when the
// run has repetitions, else the single measurement.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = run.GetAdjustedRealTime();
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians_.contains(name)) {
        times_[name] = run.GetAdjustedRealTime();
      }
    }
  }

  void print_ratios(const Data& d) const {
    const std::string size = "/" + std::to_string(d.servers);
    std::printf("\nstate with %zu servers, %zu bytes\n", d.servers, d.text.size());
    // The read's and the load's ratios: print_interleaved_ratios.
    ratio("write / nlohmann dump(2)", "BM_WriteState" + size, "BM_NlohmannDump" + size, 1.0);
    // get_servers' text should cost no more, against the same kind of baseline, than the state's.
    ratio("summaries / nlohmann dump()", "BM_WriteSummaries" + size, "BM_NlohmannDumpSummaries" + size, 1.0);
  }

 private:
  void ratio(const char* label, const std::string& ours, const std::string& theirs, double goal) const {
    auto a = times_.find(ours), b = times_.find(theirs);
    if (a == times_.end() || b == times_.end() || b->second <= 0) return;
    print_ratio(label, a->second / b->second, goal);
  }

  std::map<std::string, double> times_;
  std::set<std::string> medians_;
};

// ---- memory -----------------------------------------------------------------------------------

constexpr const char* measure_flag = "--measure-load=";

struct Peak {
  long before_kib = -1;  // resident size before the load
  long peak_kib = -1;    // peak resident size of the process after it
  long after_kib = -1;   // resident size after it: the loaded state, the text freed
};

// A size from /proc/self/status: VmHWM, the peak resident size of this process image (unlike
// getrusage's, it starts afresh at exec), or VmRSS.
long status_kib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, n) == 0 && std::sscanf(line + n, " %ld", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// In the fresh process: one start-up load of the file.
int measure_load(const char* file) {
  Peak peak;
  peak.before_kib = status_kib("VmHWM:");
  StateFile state_file(file);
  AppState state = state_file.load_state();
  benchmark::DoNotOptimize(state);
  peak.peak_kib = status_kib("VmHWM:");
  peak.after_kib = status_kib("VmRSS:");
  if (state_file.last_load() != LoadOutcome::loaded) return 1;
  return ::write(STDOUT_FILENO, &peak, sizeof peak) == sizeof peak ? 0 : 1;
}

// Runs this program again on the file, so that the peak belongs to that one load.
Peak peak_of_load(const char* self, const std::filesystem::path& file) {
  Peak peak;
  int fds[2];
  if (::pipe(fds) != 0) return peak;
  const std::string flag = measure_flag + file.string();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(self, self, flag.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (::read(fds[0], &peak, sizeof peak) != sizeof peak) peak = Peak{};
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return peak;
}

// The reader's memory against the size of a text it refuses, in a child of its own: the
// growth of the peak resident size while the text is read, over the text's size.
double peak_growth_over_text(const std::string& text) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child starts with its parent's peak, which the larger samples raised past anything
    // this read takes: set it back to the present size first.
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) ::_exit(1);
    std::fputs("5", refs);
    std::fclose(refs);
    const long before = status_kib("VmHWM:");
    auto state = from_json_text<AppState>(text);
    benchmark::DoNotOptimize(state);
    const long after = status_kib("VmHWM:");
    double ratio = static_cast<double>(after - before) * 1024.0 / static_cast<double>(text.size());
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

void print_memory_ratios(const char* self) {
  std::printf("\nstart-up load memory, each in a fresh process (peak resident size / file size; goal <= 2)\n");
  for (const auto& [count, d] : samples()) {
    const Peak peak = peak_of_load(self, d->file);
    if (peak.peak_kib < 0) {
      std::printf("%zu servers: the measurement failed\n", count);
      continue;
    }
    const double file_bytes = static_cast<double>(d->text.size());
    auto over_file = [&](long kib) { return static_cast<double>(kib) * 1024.0 / file_bytes; };
    std::printf("%zu servers, %.1f MB: peak %.1f MiB = %.2f x file; growth during the load %.2f x file; "
                "the loaded state alone %.2f x file (a Server record is %zu bytes before its texts)\n",
                count, file_bytes / 1e6, static_cast<double>(peak.peak_kib) / 1024.0, over_file(peak.peak_kib),
                over_file(peak.peak_kib - peak.before_kib), over_file(peak.after_kib), sizeof(Server));
  }
  const std::size_t zeros_bytes = smoke() ? 4'000'000 : 200'000'000;
  std::string zeros = R"({"unknown":[0)";
  zeros.reserve(zeros_bytes + 64);
  while (zeros.size() < zeros_bytes) zeros += ",0";
  zeros += R"(],"servers":[],"subscriptions":[],"selected_core":"xray"})";
  std::printf("%-28s %.2f x text (%zu MB of zeros in an unknown key; growth of the peak while read)\n",
              "array of zeros", peak_growth_over_text(zeros), zeros.size() / 1'000'000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], measure_flag, std::strlen(measure_flag)) == 0) {
    return measure_load(argv[1] + std::strlen(measure_flag));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (std::size_t count : server_counts()) samples().emplace(count, std::make_unique<Data>(count));
  register_benchmarks();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& [count, d] : samples()) reporter.print_ratios(*d);
  print_interleaved_ratios();
  print_memory_ratios("/proc/self/exe");
  benchmark::Shutdown();
  return 0;
}
