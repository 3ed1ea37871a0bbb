#include "runtime/single_flight.hpp"

#include <atomic>
#include <stdexcept>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <gtest/gtest.h>

namespace vorna::runtime {
namespace {

// A runtime of one worker: a caller that has counted itself in has also joined the flight,
// since nothing else runs between the two. The operation waits at a gate the test opens once
// every caller has joined, so "at the same moment" is a fact, not a hope about timing.
struct OneThread {
  Runtime runtime{Runtime::Options{.workers = 1}};
  boost::asio::steady_timer gate{runtime.executor(), boost::asio::steady_timer::time_point::max()};
  bool open = false;

  Task<void> wait_at_gate() {
    if (!open) co_await gate.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
  void open_gate() {
    open = true;
    gate.cancel();
  }
  Task<void> until(const std::atomic<int>& count, int wanted) {
    while (count.load() < wanted) co_await boost::asio::post(runtime.executor(), boost::asio::use_awaitable);
  }
};

TEST(SingleFlight, CallersAtTheSameMomentShareOneRun) {
  OneThread t;
  SingleFlight<int> flight;
  std::atomic<int> runs = 0, joined = 0, finished = 0;
  std::vector<int> results(8, -1);
  auto make = [&]() -> Task<int> {
    int run = ++runs;
    co_await t.wait_at_gate();
    co_return run * 10;
  };
  t.runtime.block_on([&]() -> Task<void> {
    for (int i = 0; i < 8; ++i) {
      spawn(t.runtime.executor(), [&, i]() -> Task<void> {
        ++joined;
        results[i] = co_await flight.run(make);
        ++finished;
      });
    }
    co_await t.until(joined, 8);
    co_await t.until(runs, 1);  // the operation has started and waits at the gate
    t.open_gate();
    co_await t.until(finished, 8);
    // A caller after the run has ended starts a new one (the gate stays open).
    EXPECT_EQ(co_await flight.run(make), 20);
  });
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(results, std::vector<int>(8, 10));
}

TEST(SingleFlight, AnExceptionReachesEveryWaiter) {
  OneThread t;
  SingleFlight<int> flight;
  std::atomic<int> runs = 0, joined = 0, thrown = 0;
  auto make = [&]() -> Task<int> {
    ++runs;
    co_await t.wait_at_gate();
    throw std::runtime_error("query failed");
  };
  t.runtime.block_on([&]() -> Task<void> {
    for (int i = 0; i < 3; ++i) {
      spawn(t.runtime.executor(), [&]() -> Task<void> {
        ++joined;
        try {
          co_await flight.run(make);
        } catch (const std::runtime_error&) {
          ++thrown;
        }
      });
    }
    co_await t.until(joined, 3);
    co_await t.until(runs, 1);
    t.open_gate();
    co_await t.until(thrown, 3);
  });
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(thrown.load(), 3);
}

}  // namespace
}  // namespace vorna::runtime
