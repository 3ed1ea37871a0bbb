#include "lib/window_queue.hpp"

namespace vorna::shell {

WindowQueue::WindowQueue(Wake wake) : wake_(std::move(wake)) {}

void WindowQueue::post(Job job) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (wake && wake_) wake_();
}

std::size_t WindowQueue::drain() {
  std::size_t ran = 0;
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) {
        wake_pending_ = false;
        return ran;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (job) job();
    ++ran;
  }
}

}  // namespace vorna::shell
