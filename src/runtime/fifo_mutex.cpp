#include "runtime/fifo_mutex.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

namespace vorna::runtime {

Task<FifoMutex::Guard> FifoMutex::lock() {
  if (auto guard = try_lock()) co_return std::move(*guard);
  auto executor = co_await boost::asio::this_coro::executor;
  auto enqueue = [this, executor](auto handler) {
        std::unique_lock state(state_mutex_);
        if (locked_) {
          waiters_.push_back(Waiter{executor, std::move(handler)});
          return;
        }
        // Unlocked between try_lock and here; nobody waits (unlock hands over otherwise).
        locked_ = true;
        state.unlock();
        boost::asio::post(executor, [handler = std::move(handler)]() mutable { std::move(handler)(); });
  };
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(std::move(enqueue),
                                                                                     boost::asio::use_awaitable);
  co_return Guard(this);
}

std::optional<FifoMutex::Guard> FifoMutex::try_lock() {
  std::lock_guard state(state_mutex_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

std::size_t FifoMutex::waiter_count() {
  std::lock_guard state(state_mutex_);
  return waiters_.size();
}

void FifoMutex::unlock() {
  std::unique_lock state(state_mutex_);
  if (waiters_.empty()) {
    locked_ = false;
    return;
  }
  // The lock stays taken and passes to the oldest waiter.
  auto next = std::move(waiters_.front());
  waiters_.pop_front();
  state.unlock();
  boost::asio::post(next.executor, [handler = std::move(next.handler)]() mutable { std::move(handler)(); });
}

}  // namespace vorna::runtime
