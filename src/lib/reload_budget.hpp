#pragma once

// How often a page whose web process died is loaded again: a page that keeps crashing its
// process (a renderer fault, memory it cannot have) would otherwise loop for ever.

#include <chrono>
#include <cstddef>
#include <deque>

namespace vorna::shell {

class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;

  ReloadBudget(std::size_t reloads, Clock::duration within) : reloads_(reloads), within_(within) {}

  // True when another reload fits: fewer than `reloads` were taken in the `within` before `now`.
  bool take(Clock::time_point now);

 private:
  std::size_t reloads_;
  Clock::duration within_;
  std::deque<Clock::time_point> taken_;
};

}  // namespace vorna::shell
