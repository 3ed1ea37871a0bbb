#include "lib/reload_budget.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vorna::shell::ReloadBudget;
using namespace std::chrono_literals;

TEST(ReloadBudget, AllowsSoManyWithinTheWindowAndMoreOnceTheOldestLeaveIt) {
  const ReloadBudget::Clock::time_point start{};
  struct Step {
    std::chrono::seconds at;
    bool allowed;
  };
  // Three within a minute; a fourth refused until the first is a minute old, and a refusal
  // takes nothing from the budget.
  const std::vector<Step> steps{{0s, true},  {10s, true},  {20s, true},  {30s, false}, {59s, false},
                                {60s, true}, {61s, false}, {70s, true},  {80s, true},  {200s, true}};
  ReloadBudget budget(3, 60s);
  for (const Step& step : steps) {
    EXPECT_EQ(budget.take(start + step.at), step.allowed) << "at " << step.at.count() << " s";
  }
}

}  // namespace
