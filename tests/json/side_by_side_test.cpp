// Work split into pieces side by side: every piece runs once, and a piece's exception comes
// out of the call after all of them have ended.

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/side_by_side.hpp"

namespace vorna::json {
namespace {

TEST(SideBySide, RunsEveryPieceOnceAndPassesOnAnException) {
  for (std::size_t pieces : {1, 2, 4, 9}) {
    SCOPED_TRACE(pieces);
    std::vector<std::atomic<int>> runs(pieces);
    run_side_by_side(pieces, [&](std::size_t k) { ++runs[k]; });
    for (const auto& n : runs) EXPECT_EQ(n.load(), 1);

    std::atomic<int> ended = 0;
    EXPECT_THROW(run_side_by_side(pieces,
                                  [&](std::size_t k) {
                                    ++ended;
                                    if (k == pieces - 1) throw std::runtime_error("the last piece failed");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(ended.load(), static_cast<int>(pieces));
  }
}

TEST(SideBySide, PiecesFollowTheWorkAndTheLimits) {
  EXPECT_EQ(pieces_for(0, 100, 4), 1u);
  EXPECT_EQ(pieces_for(99, 100, 4), 1u);
  EXPECT_EQ(pieces_for(250, 0, 0), 1u);
  const std::size_t cores = usable_processors();
  EXPECT_EQ(pieces_for(250, 100, 4), std::min<std::size_t>(2, cores));
  EXPECT_EQ(pieces_for(1'000'000, 100, 4), std::min<std::size_t>(4, cores));
}

// A process narrowed by `taskset` to fewer processors than the machine has splits its work for
// those it may use. The mask is this thread's own, so narrowing it leaves the other tests alone.
TEST(SideBySide, PiecesCountTheProcessorsOfTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  for (int wanted : {1, 2}) {
    if (CPU_COUNT(&before) < wanted) continue;
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (int cpu = first; CPU_COUNT(&narrow) < wanted; ++cpu) {
      if (CPU_ISSET(cpu, &before)) CPU_SET(cpu, &narrow);
    }
    ASSERT_EQ(::sched_setaffinity(0, sizeof narrow, &narrow), 0);
    EXPECT_EQ(usable_processors(), static_cast<std::size_t>(wanted));
    EXPECT_EQ(pieces_for(1'000'000, 100, 4), static_cast<std::size_t>(wanted));
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(usable_processors(), static_cast<std::size_t>(CPU_COUNT(&before)));
}

}  // namespace
}  // namespace vorna::json
