#pragma once

// The one ordered road to the window thread. Answers and events are posted here from any
// thread and run on the window thread in the order they were posted, so a page sees them in
// the order they were produced (an event never overtakes the answer that made its listener).

#include <deque>
#include <functional>
#include <mutex>

namespace vorna::shell {

class WindowQueue {
 public:
  using Job = std::function<void()>;
  // Asks the window thread to call drain() soon. Called from any thread, at most once per
  // batch (until drain() has found the queue empty).
  using Wake = std::function<void()>;

  explicit WindowQueue(Wake wake);
  WindowQueue(const WindowQueue&) = delete;
  WindowQueue& operator=(const WindowQueue&) = delete;

  // Any thread, also the window thread itself: the job runs later, never inside post.
  void post(Job job);
  // Window thread: runs every queued job in order, including those queued meanwhile.
  // Returns how many ran.
  std::size_t drain();

 private:
  Wake wake_;
  std::mutex mutex_;
  std::deque<Job> jobs_;
  bool wake_pending_ = false;
};

}  // namespace vorna::shell
