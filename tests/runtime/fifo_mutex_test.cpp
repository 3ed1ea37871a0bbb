#include "runtime/fifo_mutex.hpp"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/guarded.hpp"

namespace vorna::runtime {
namespace {

using namespace std::chrono_literals;

// Waits until `condition` holds, polling; fails the test after two seconds.
Task<void> eventually(std::function<bool()> condition) {
  for (int i = 0; i < 2000 && !condition(); ++i) co_await sleep_for(1ms);
  EXPECT_TRUE(condition());
}

TEST(FifoMutex, WaitersGetTheLockInArrivalOrder) {
  Runtime runtime(Runtime::Options{.workers = 8});
  FifoMutex mutex;
  std::mutex order_mutex;
  std::vector<int> order;
  std::atomic<int> queued = 0;

  runtime.block_on([&]() -> Task<void> {
    auto held = co_await mutex.lock();
    // Each waiter is queued before the next one starts, so arrival order is 0, 1, 2, ...
    for (int i = 0; i < 50; ++i) {
      spawn(runtime.executor(), [&, i]() -> Task<void> {
        queued++;
        auto guard = co_await mutex.lock();
        {
          std::lock_guard lock(order_mutex);
          order.push_back(i);
        }
        // Hold it across a suspension: a later waiter must not slip in meanwhile.
        co_await sleep_for(100us);
      });
      std::function<bool()> queued_now = [&] { return queued.load() == i + 1; };
      co_await eventually(std::move(queued_now));
      std::function<bool()> in_queue = [&] { return mutex.waiter_count() == static_cast<std::size_t>(i + 1); };
      co_await eventually(std::move(in_queue));
    }
    held.release();
    std::function<bool()> all_ran = [&] {
      std::lock_guard lock(order_mutex);
      return order.size() == 50;
    };
    co_await eventually(std::move(all_ran));
  });

  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(FifoMutex, NewcomerDoesNotOvertakeAWaiter) {
  // One thread: after the release the waiter cannot run before this task asks again.
  Runtime runtime(Runtime::Options{.workers = 1});
  FifoMutex mutex;
  std::vector<std::string> order;
  runtime.block_on([&]() -> Task<void> {
    auto held = co_await mutex.lock();
    spawn(runtime.executor(), [&]() -> Task<void> {
      auto guard = co_await mutex.lock();
      order.push_back("waiter");
    });
    std::function<bool()> waiting = [&] { return mutex.waiter_count() == 1; };
    co_await eventually(std::move(waiting));
    held.release();
    // The lock now belongs to the waiter even if it has not run yet.
    EXPECT_FALSE(mutex.try_lock().has_value());
    auto guard = co_await mutex.lock();
    order.push_back("newcomer");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"waiter", "newcomer"}));
}

TEST(FifoMutex, HolderDoesNotBlockTasksThatDoNotNeedIt) {
  // Two threads and sixteen waiters: a waiter that held its thread would starve the rest.
  Runtime runtime(Runtime::Options{.workers = 2});
  Guarded<int> state(0);
  Guarded<int> other(0);
  std::atomic<int> counted = 0;
  std::atomic<bool> other_done = false;
  runtime.block_on([&]() -> Task<void> {
    auto held = co_await state.lock();
    for (int i = 0; i < 16; ++i) {
      spawn(runtime.executor(), [&]() -> Task<void> {
        auto guard = co_await state.lock();
        ++*guard;
        counted++;
      });
    }
    spawn(runtime.executor(), [&]() -> Task<void> {
      co_await other.set(7);
      other_done = true;
    });
    std::function<bool()> other_finished = [&] { return other_done.load(); };
    co_await eventually(std::move(other_finished));
    EXPECT_EQ(counted.load(), 0);
    held.release();
    std::function<bool()> all_counted = [&] { return counted.load() == 16; };
    co_await eventually(std::move(all_counted));
    EXPECT_EQ(co_await state.get(), 16);
  });
  EXPECT_TRUE(other_done.load());
}

TEST(FifoMutex, TryLockAndGuardRelease) {
  FifoMutex mutex;
  auto first = mutex.try_lock();
  ASSERT_TRUE(first);
  EXPECT_FALSE(mutex.try_lock());
  first->release();
  EXPECT_FALSE(first->owns_lock());
  auto second = mutex.try_lock();
  EXPECT_TRUE(second);
}

}  // namespace
}  // namespace vorna::runtime
