#include "runtime/runtime.hpp"

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace vorna::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Task<int> answer_after(Duration delay) {
  co_await sleep_for(delay);
  co_return 42;
}

Task<int> fail_after(Duration delay) {
  co_await sleep_for(delay);
  throw std::runtime_error("boom");
}

TEST(Runtime, WithTimeoutGivesTheValueOrNothing) {
  Runtime runtime;
  auto fast = runtime.block_on(with_timeout(answer_after(1ms), 2s));
  EXPECT_EQ(fast, 42);

  auto start = Clock::now();
  auto slow = runtime.block_on(with_timeout(answer_after(10s), 50ms));
  EXPECT_FALSE(slow.has_value());
  // The slow task was cancelled, not waited for.
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(Runtime, WithTimeoutPropagatesAnExceptionAtOnce) {
  Runtime runtime;
  auto start = Clock::now();
  EXPECT_THROW(runtime.block_on(with_timeout(fail_after(1ms), 10s)), std::runtime_error);
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(Runtime, WithTimeoutOfAVoidTask) {
  Runtime runtime;
  EXPECT_TRUE(runtime.block_on(with_timeout(sleep_for(1ms), 2s)));
  EXPECT_FALSE(runtime.block_on(with_timeout(sleep_for(10s), 20ms)));
}

TEST(Runtime, RunBlockingUsesTheBlockingPoolAndResumesOnTheCaller) {
  Runtime runtime(Runtime::Options{.workers = 2, .blocking_workers = 1});
  auto context = runtime.context();
  auto [caller, worker, after] = runtime.block_on([&]() -> Task<std::tuple<std::thread::id, std::thread::id, bool>> {
    auto caller_id = std::this_thread::get_id();
    auto worker_id = co_await run_blocking(context.blocking, [] { return std::this_thread::get_id(); });
    bool back_on_pool = context.executor.target<boost::asio::thread_pool::executor_type>()->running_in_this_thread();
    co_return std::tuple{caller_id, worker_id, back_on_pool};
  });
  EXPECT_NE(caller, worker);
  EXPECT_TRUE(after);

  // An exception of the blocking call reaches the awaiting task.
  EXPECT_THROW(runtime.block_on([&]() -> Task<void> {
    co_await run_blocking(context.blocking, []() -> int { throw std::runtime_error("blocked"); });
  }),
               std::runtime_error);
}

TEST(Runtime, SpawnRunsDetachedTasksAndSurvivesTheirExceptions) {
  Runtime runtime;
  std::atomic<int> done = 0;
  for (int i = 0; i < 10; ++i) spawn(runtime.executor(), [&]() -> Task<void> {
      co_await sleep_for(1ms);
      done++;
    });
  spawn(runtime.executor(), []() -> Task<void> {
        co_await sleep_for(1ms);
        throw std::runtime_error("escaped");
      }, "failing task");
  runtime.block_on([&]() -> Task<void> {
    for (int i = 0; i < 2000 && done.load() < 10; ++i) co_await sleep_for(1ms);
  });
  EXPECT_EQ(done.load(), 10);
}

// Work pending on the blocking pool holds the worker pool's executor, which it resumes on.
// Destroying the runtime then must not touch a pool already gone (AddressSanitizer reports
// the use after free that the wrong order of the pools gives).
TEST(Runtime, DestructionWithBlockingWorkPendingIsSafe) {
  std::promise<void> waiting;
  auto started = waiting.get_future();
  {
    Runtime runtime(Runtime::Options{.workers = 2, .blocking_workers = 1});
    auto context = runtime.context();
    spawn(context.executor, [blocking = context.blocking, &waiting]() -> Task<void> {
      auto pending = [&waiting]() -> Task<void> {
        waiting.set_value();
        co_await sleep_for(std::chrono::hours(1));
      };
      co_await boost::asio::co_spawn(blocking, std::move(pending), boost::asio::use_awaitable);
    });
    started.wait();
  }
}

}  // namespace
}  // namespace vorna::runtime
