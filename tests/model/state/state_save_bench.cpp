// Writing and saving a large state, against nlohmann's dump(2) of the same state's tree in the
// same run, at 10,000 and 100,000 servers (VORNA_BENCH_SERVERS="n,m,..." for other sizes; the
// test suite's smoke run takes 100). Each size's data is made before its rows run and freed
// after them.
//
//   writer                  the state's text (state_text)
//   nlohmann dump(2)        the text of the parsed tree of the same state
//   dump(2) + write         that text written the way a save writes (private file, fsyncs)
//   save, lock held         what a command holds the state lock for after one change: the
//                           text and its hand-over to the saver (the write runs after)
//   save, until written     the same, up to the end of the write
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "model/json_forms.hpp"
#include "model/private_file.hpp"
#include "model/state_file.hpp"
#include "model/state_saver.hpp"
#include "sample_state.hpp"
#include "temp_folder.hpp"
#include "timing_reporter.hpp"

namespace {

using namespace vorna::model;

std::vector<std::size_t> sizes() {
  if (std::getenv("VORNA_BENCH_SMOKE")) return {100};
  const char* listed = std::getenv("VORNA_BENCH_SERVERS");
  if (listed == nullptr || *listed == '\0') return {10'000, 100'000};
  std::vector<std::size_t> out;
  for (const char* p = listed; *p != '\0';) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(p, &end, 10);
    if (end == p) break;
    if (n > 0) out.push_back(static_cast<std::size_t>(n));
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

struct Data {
  explicit Data(std::size_t servers) : state(testing::sample_state(servers)), text(state_text(state)) {
    dom = nlohmann::json::parse(text);
  }
  AppState state;
  std::string text;
  nlohmann::json dom;
  vorna::testing::TempFolder folder{"save-bench"};
};

std::string row(const char* what, std::size_t servers) { return std::string(what) + "/" + std::to_string(servers); }

// The change of a latency probe: one field of one server.
void change_one_server(AppState& state, std::int64_t round) {
  state.servers[static_cast<std::size_t>(round) % state.servers.size()].latency_ms =
      static_cast<std::uint32_t>(round % 3000);
}

void set_bytes(benchmark::State& s, const Data& data) {
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * static_cast<std::int64_t>(data.text.size()));
}

std::unique_ptr<StateSaver> saver_at(const std::filesystem::path& path) {
  StateFile file(path);
  (void)file.load_state();
  return std::make_unique<StateSaver>(std::move(file));
}

void register_rows(Data& data, std::size_t servers) {
  auto* writer = benchmark::RegisterBenchmark(row("writer", servers).c_str(), [&data](benchmark::State& s) {
    for (auto _ : s) {
      std::string text = state_text(data.state);
      benchmark::DoNotOptimize(text);
    }
    set_bytes(s, data);
  });
  auto* dump = benchmark::RegisterBenchmark(row("nlohmann dump(2)", servers).c_str(), [&data](benchmark::State& s) {
    for (auto _ : s) {
      std::string text = data.dom.dump(2);
      benchmark::DoNotOptimize(text);
    }
    set_bytes(s, data);
  });
  auto* dump_write =
      benchmark::RegisterBenchmark(row("dump(2) + write", servers).c_str(), [&data](benchmark::State& s) {
        const auto path = data.folder / "dump.json";
        for (auto _ : s) {
          if (!write_private_file(path, data.dom.dump(2))) s.SkipWithError("the write failed");
        }
        set_bytes(s, data);
      });
  // One change and its save. Until written counts the write too; else only what a command
  // holds the lock for, and each round's write is waited out untimed, so rounds do not overlap.
  auto save = [&data](bool until_written) {
    return [&data, until_written](benchmark::State& s) {
      auto saver = saver_at(data.folder / (until_written ? "whole.json" : "held.json"));
      std::int64_t round = 0;
      for (auto _ : s) {
        change_one_server(data.state, ++round);
        const StateSaver::Ticket ticket = saver->save(state_text(data.state));
        if (!until_written) s.PauseTiming();
        saver->wait(ticket);
        if (!until_written) s.ResumeTiming();
      }
      set_bytes(s, data);
    };
  };
  auto* held = benchmark::RegisterBenchmark(row("save, lock held", servers).c_str(), save(false));
  auto* whole = benchmark::RegisterBenchmark(row("save, until written", servers).c_str(), save(true));
  for (auto* b : {writer, dump, dump_write, held, whole}) b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vorna::testing::TimingReporter reporter;
  std::vector<std::pair<std::size_t, std::size_t>> text_sizes;
  for (std::size_t servers : sizes()) {
    auto data = std::make_unique<Data>(servers);  // made before any timing starts
    text_sizes.emplace_back(servers, data->text.size());
    register_rows(*data, servers);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::ClearRegisteredBenchmarks();
  }
  for (auto [servers, bytes] : text_sizes) {
    std::printf("\nstate with %zu servers, %zu bytes\n", servers, bytes);
    reporter.print_ratio("writer / nlohmann dump(2)", row("writer", servers), row("nlohmann dump(2)", servers));
    reporter.print_ratio("save after one change, lock held / dump(2) + write", row("save, lock held", servers),
                         row("dump(2) + write", servers), 0.3);
    reporter.print_ratio("save after one change, until written / dump(2) + write", row("save, until written", servers),
                         row("dump(2) + write", servers));
  }
  benchmark::Shutdown();
  return 0;
}
