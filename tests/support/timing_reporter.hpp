#pragma once

// A console reporter that also keeps every benchmark's real time per iteration, so that a
// benchmark can print ratios between rows measured in the same run. With repetitions the
// median counts.

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace vorna::testing {

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations <= 0) continue;
      const std::string& name = run.run_name.function_name;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        seconds_[name] = seconds;
        medians_.insert(name);
      } else if (run.run_type == Run::RT_Iteration && !medians_.contains(name)) {
        seconds_[name] = seconds;
      }
    }
  }

  std::optional<double> seconds(const std::string& name) const {
    auto found = seconds_.find(name);
    if (found == seconds_.end()) return std::nullopt;
    return found->second;
  }

  // One line: the label, ours over theirs, and whether the goal (at most) was met. Nothing
  // when either row was filtered out or failed.
  void print_ratio(const std::string& label, const std::string& ours, const std::string& theirs,
                   std::optional<double> goal = std::nullopt) const {
    auto a = seconds(ours), b = seconds(theirs);
    if (!a || !b || *b <= 0) return;
    const double ratio = *a / *b;
    std::printf("%-52s %7.3f", label.c_str(), ratio);
    if (goal) std::printf("  (goal <= %.2f: %s)", *goal, ratio <= *goal ? "met" : "missed");
    std::printf("\n");
  }

 private:
  std::map<std::string, double> seconds_;
  std::set<std::string> medians_;
};

}  // namespace vorna::testing
