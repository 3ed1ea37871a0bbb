#pragma once

// A value behind its own FifoMutex. Shared cells are std::shared_ptr<Guarded<T>>.

#include <cstddef>
#include <utility>

#include "runtime/fifo_mutex.hpp"

namespace vorna::runtime {

template <class T>
class Guarded {
 public:
  // Access to the value while the lock is held.
  class Locked {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    // Unlocks early; the value must not be touched afterwards.
    void release() { guard_.release(); }

   private:
    friend class Guarded;
    Locked(FifoMutex::Guard guard, T* value) : guard_(std::move(guard)), value_(value) {}
    FifoMutex::Guard guard_;
    T* value_;  // not owned
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Task<Locked> lock() {
    auto guard = co_await mutex_.lock();
    co_return Locked(std::move(guard), &value_);
  }

  // A copy of the value, taken under the lock.
  Task<T> get() {
    auto locked = co_await lock();
    co_return *locked;
  }

  // How many tasks wait for the lock now (for diagnostics and tests).
  std::size_t waiter_count() { return mutex_.waiter_count(); }

  Task<void> set(T value) {
    auto locked = co_await lock();
    *locked = std::move(value);
  }

 private:
  FifoMutex mutex_;
  T value_{};
};

}  // namespace vorna::runtime
