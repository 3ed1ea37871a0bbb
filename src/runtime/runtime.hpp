#pragma once

// The asynchronous runtime every subsystem runs on: Boost.Asio with C++20 coroutines on a
// multi-threaded pool, a second pool for short calls that must block, a third for downloads
// (which may take minutes: they must never keep a core's start, stop or proxy switch waiting
// for a thread), and one long-lived thread that forks child processes (see process.hpp).
//
//   Task<T>                     a coroutine: boost::asio::awaitable<T>
//   Runtime                     owns the pools; must outlive everything bound to them
//   Context                     copyable view of a Runtime (executors + launcher)
//   spawn(ex, task, what)       starts a detached task; an escaping exception is logged and
//                               runs the panic hook (panic_hook.hpp)
//   block_on(ex, task)          runs a task and blocks the calling thread until it ends
//   sleep_for(d)                suspends the task, not the thread
//   with_timeout(task, d)       the task's result, or nothing when d passed first (the task
//                               is cancelled and has unwound when this returns)
//   run_blocking(ex, fn)        runs fn on the blocking pool and resumes on the caller's
//                               executor with its result (or its exception)
//
// g++ 12 destroys a lambda closure that is a temporary inside a co_await expression twice
// (`co_await f([x] {...})` runs x's destructor twice). Name the lambda first:
// `auto fn = [x] {...}; co_await f(std::move(fn));`. Plain temporaries are not affected.

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

namespace vorna::runtime {

using Executor = boost::asio::any_io_executor;
template <class T = void>
using Task = boost::asio::awaitable<T>;
using Duration = std::chrono::steady_clock::duration;

class Launcher;

struct Context {
  Executor executor;   // tasks, timers, sockets, pipes
  Executor blocking;   // short calls that hold their thread (statistics, proxy switch, files)
  Executor downloads;  // downloads from outside (subscriptions): slow, bounded by their own pool
  Launcher* launcher;  // not owned: the Runtime's forking thread
};

class Runtime {
 public:
  struct Options {
    std::size_t workers = 0;  // 0: one per usable processor, at least 2
    std::size_t blocking_workers = 4;
    std::size_t download_workers = 4;
  };

  Runtime();
  explicit Runtime(Options options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Context context();
  Executor executor();

  // Blocks the calling thread (never a pool thread) until the task has finished. Takes a
  // coroutine function object (kept alive while it runs) or a Task.
  template <class F>
  auto block_on(F&& function) {
    return boost::asio::co_spawn(pool_, std::forward<F>(function), boost::asio::use_future).get();
  }

 private:
  // Destroyed in reverse order: the blocking pools go before the worker pool, because work
  // still queued there holds the worker pool's executor (run_blocking resumes on it).
  std::unique_ptr<Launcher> launcher_;
  boost::asio::thread_pool pool_;
  boost::asio::thread_pool blocking_;
  boost::asio::thread_pool downloads_;
};

namespace detail {
// Logs what escaped a detached task and runs the panic hook: a task nobody awaits has no one
// else to tell, and what it left half done may be a system proxy pointed at a core.
void task_failed(std::string_view what, std::exception_ptr error) noexcept;
}

// Starts `task` on `executor` and returns at once. `what` names the task in the error log
// when an exception escapes it.
inline void spawn(const Executor& executor, Task<void> task, std::string what = "task") {
  boost::asio::co_spawn(executor, std::move(task), [what = std::move(what)](std::exception_ptr error) {
    if (error) detail::task_failed(what, error);
  });
}

// The same for a coroutine function object (a lambda with captures): co_spawn keeps the
// object alive while its coroutine runs, which calling the lambda directly would not.
template <class F>
  requires std::is_invocable_r_v<Task<void>, F&>
void spawn(const Executor& executor, F&& function, std::string what = "task") {
  boost::asio::co_spawn(executor, std::forward<F>(function), [what = std::move(what)](std::exception_ptr error) {
    if (error) detail::task_failed(what, error);
  });
}

template <class T>
T block_on(const Executor& executor, Task<T> task) {
  return boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future).get();
}

inline Task<void> sleep_for(Duration duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

// Gives the task's value, or std::nullopt when `limit` passed first. An exception of the
// task propagates at once. The task must be cancellable at its waits (Asio operations are);
// this returns only after it has unwound.
template <class T>
Task<std::optional<T>> with_timeout(Task<T> task, Duration limit) {
  namespace exp = boost::asio::experimental;
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(executor, limit);
  auto [order, error, value, timer_error] =
      co_await exp::make_parallel_group(boost::asio::co_spawn(executor, std::move(task), boost::asio::deferred),
                                        timer.async_wait(boost::asio::deferred))
          .async_wait(exp::wait_for_one(), boost::asio::use_awaitable);
  (void)timer_error;
  if (order[0] == 1) co_return std::nullopt;
  if (error) std::rethrow_exception(error);
  co_return std::optional<T>(std::move(value));
}

// The void form: true when the task finished in time.
inline Task<bool> with_timeout(Task<void> task, Duration limit) {
  namespace exp = boost::asio::experimental;
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::steady_timer timer(executor, limit);
  auto [order, error, timer_error] =
      co_await exp::make_parallel_group(boost::asio::co_spawn(executor, std::move(task), boost::asio::deferred),
                                        timer.async_wait(boost::asio::deferred))
          .async_wait(exp::wait_for_one(), boost::asio::use_awaitable);
  (void)timer_error;
  if (order[0] == 1) co_return false;
  if (error) std::rethrow_exception(error);
  co_return true;
}

template <class F>
Task<std::invoke_result_t<F&>> run_blocking(const Executor& blocking, F fn) {
  using Result = std::invoke_result_t<F&>;
  auto call = [fn = std::move(fn)]() mutable -> Task<Result> {
    if constexpr (std::is_void_v<Result>) {
      fn();
      co_return;
    } else {
      co_return fn();
    }
  };
  if constexpr (std::is_void_v<Result>) {
    co_await boost::asio::co_spawn(blocking, std::move(call), boost::asio::use_awaitable);
  } else {
    auto result = co_await boost::asio::co_spawn(blocking, std::move(call), boost::asio::use_awaitable);
    co_return result;
  }
}

}  // namespace vorna::runtime
