#pragma once

// Runs at most one operation at a time and lets the callers that arrive while it runs share
// its result (or its exception) instead of starting their own.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>

#include "runtime/runtime.hpp"

namespace vorna::runtime {

template <class T>
class SingleFlight {
 public:
  SingleFlight() : state_(std::make_shared<State>()) {}

  // `make` starts the operation; it is called only when none is running. The operation runs
  // as a task of its own on the caller's executor, so a caller that goes away does not stop
  // it for the others.
  Task<T> run(std::function<Task<T>()> make) {
    auto executor = co_await boost::asio::this_coro::executor;
    auto join = [state = state_, executor, make = std::move(make)](auto handler) mutable {
          std::lock_guard lock(state->mutex);
          state->waiters.push_back(Waiter{executor, std::move(handler)});
          if (state->running) return;
          state->running = true;
          boost::asio::co_spawn(executor, make(), [state](std::exception_ptr error, T value) {
            std::vector<Waiter> waiters;
            {
              std::lock_guard lock(state->mutex);
              waiters.swap(state->waiters);
              state->running = false;
            }
            for (auto& waiter : waiters) {
              boost::asio::post(waiter.executor, [handler = std::move(waiter.handler), error, value]() mutable {
                std::move(handler)(error, value);
              });
            }
          });
    };
    auto result = co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(std::exception_ptr, T)>(
        std::move(join), boost::asio::use_awaitable);
    co_return result;
  }

 private:
  struct Waiter {
    Executor executor;  // the waiting task's: its result is delivered there
    boost::asio::any_completion_handler<void(std::exception_ptr, T)> handler;
  };
  struct State {
    std::mutex mutex;
    bool running = false;
    std::vector<Waiter> waiters;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vorna::runtime
