#include "runtime/single_flight.hpp"

#include <atomic>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace vorna::runtime {
namespace {

using namespace std::chrono_literals;

TEST(SingleFlight, CallersAtTheSameMomentShareOneRun) {
  Runtime runtime;
  SingleFlight<int> flight;
  std::atomic<int> runs = 0;
  std::atomic<int> finished = 0;
  std::vector<int> results(8, -1);
  auto make = [&]() -> Task<int> {
    int run = ++runs;
    co_await sleep_for(100ms);
    co_return run * 10;
  };
  runtime.block_on([&]() -> Task<void> {
    for (int i = 0; i < 8; ++i) {
      spawn(runtime.executor(), [&, i]() -> Task<void> {
        results[i] = co_await flight.run(make);
        finished++;
      });
    }
    for (int i = 0; i < 3000 && finished.load() < 8; ++i) co_await sleep_for(1ms);
    // A caller after the run has ended starts a new one.
    EXPECT_EQ(co_await flight.run(make), 20);
  });
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(results, std::vector<int>(8, 10));
}

TEST(SingleFlight, AnExceptionReachesEveryWaiter) {
  Runtime runtime;
  SingleFlight<int> flight;
  std::atomic<int> thrown = 0;
  auto make = []() -> Task<int> {
    co_await sleep_for(50ms);
    throw std::runtime_error("query failed");
  };
  runtime.block_on([&]() -> Task<void> {
    for (int i = 0; i < 3; ++i) {
      spawn(runtime.executor(), [&]() -> Task<void> {
        try {
          co_await flight.run(make);
        } catch (const std::runtime_error&) {
          thrown++;
        }
      });
    }
    for (int i = 0; i < 3000 && thrown.load() < 3; ++i) co_await sleep_for(1ms);
  });
  EXPECT_EQ(thrown.load(), 3);
}

}  // namespace
}  // namespace vorna::runtime
