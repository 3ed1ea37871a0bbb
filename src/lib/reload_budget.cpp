#include "lib/reload_budget.hpp"

namespace vorna::shell {

bool ReloadBudget::take(Clock::time_point now) {
  while (!taken_.empty() && now - taken_.front() >= within_) taken_.pop_front();
  if (taken_.size() >= reloads_) return false;
  taken_.push_back(now);
  return true;
}

}  // namespace vorna::shell
