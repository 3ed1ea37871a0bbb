#pragma once

// A first-come-first-served asynchronous mutex. lock() suspends the task, never the thread;
// waiters get the lock strictly in the order in which they asked for it: unlocking hands the
// lock straight to the oldest waiter, so a newcomer can never overtake one that waits.
// Waiting for the lock is not cancellable: do not wrap lock() in with_timeout.

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>

#include "runtime/runtime.hpp"

namespace vorna::runtime {

class FifoMutex {
 public:
  class [[nodiscard]] Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    ~Guard() { release(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    bool owns_lock() const { return mutex_ != nullptr; }
    // Unlocks early; the guard then owns nothing.
    void release() {
      if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->unlock();
    }

   private:
    friend class FifoMutex;
    explicit Guard(FifoMutex* mutex) : mutex_(mutex) {}
    FifoMutex* mutex_ = nullptr;  // not owned
  };

  FifoMutex() = default;
  FifoMutex(const FifoMutex&) = delete;
  FifoMutex& operator=(const FifoMutex&) = delete;

  Task<Guard> lock();
  std::optional<Guard> try_lock();
  // How many tasks wait for the lock now (for diagnostics and tests).
  std::size_t waiter_count();

 private:
  void unlock();

  std::mutex state_mutex_;
  bool locked_ = false;
  struct Waiter {
    Executor executor;  // the waiting task's: the hand-over resumes it there
    boost::asio::any_completion_handler<void()> handler;
  };
  std::deque<Waiter> waiters_;
};

}  // namespace vorna::runtime
