// One connect's and one disconnect's proxy switch (enable, then disable, each read back) through
// GIO's GSettings in process, against the same through gsettings runs, the way every switch
// went before (baseline, measured in the same run). Both over the keyfile store in a private
// folder; the user's own proxy is kept and put back each round.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "platform/plain_run.hpp"
#include "system/gnome_gio.hpp"
#include "system/gnome_plan.hpp"
#include "system/gnome_runs.hpp"
#include "system/kept_proxy.hpp"
#include "temp_folder.hpp"

namespace {

using namespace vorna::system;

struct Home {
  vorna::testing::TempFolder folder{"proxy-bench"};
  Home() {
    std::filesystem::create_directories(folder.path() / "data");
    for (const auto& args : gnome_plan::apply_runs({{"http_host", "'proxy.corp'"}, {"http_port", "3128"}, {"mode", "'manual'"}}))
      (void)vorna::platform::plain_run({.program = "gsettings", .args = args, .environment = environment()});
  }
  std::vector<std::string> environment() const {
    return {"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + (folder.path() / "config").string()};
  }
  ProxySetterOptions options() const {
    ProxySetterOptions options;
    options.data_dir = folder.path() / "data";
    options.expected_port = 10809;
    options.gsettings_keyfile = folder.path() / "config" / "glib-2.0" / "settings" / "keyfile";
    options.environment = environment();
    return options;
  }
};

void round(benchmark::State& state, KeptProxySetter& setter) {
  for (auto _ : state) {
    if (!setter.enable("127.0.0.1", 10809) || !setter.disable()) {
      state.SkipWithError("the switch failed");
      return;
    }
  }
}

void BM_SwitchThroughGio(benchmark::State& state) {
  Home home;
  auto options = home.options();
  auto store = GnomeGioStore::create(options);
  if (!store) return state.SkipWithError("the GNOME proxy schema is not installed");
  KeptProxySetter setter("bench", std::move(store), nullptr, options);
  round(state, setter);
}

void BM_SwitchThroughGsettingsRuns(benchmark::State& state) {
  Home home;
  auto options = home.options();
  KeptProxySetter setter("bench", std::make_unique<GnomeRunStore>(options), nullptr, options);
  round(state, setter);
}

BENCHMARK(BM_SwitchThroughGio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchThroughGsettingsRuns)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (!run.error_occurred && run.run_type == Run::RT_Iteration) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  void print_ratio() const {
    auto gio = times_.find("BM_SwitchThroughGio"), runs = times_.find("BM_SwitchThroughGsettingsRuns");
    if (gio == times_.end() || runs == times_.end() || gio->second <= 0) return;
    std::printf("\ngsettings runs / GIO in process, one enable + disable: %.1f\n", runs->second / gio->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio();
  benchmark::Shutdown();
  return 0;
}
