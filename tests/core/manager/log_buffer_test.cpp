#include "core/log_buffer.hpp"

#include <gtest/gtest.h>

namespace vorna::core {
namespace {

TEST(LogBuffer, TrimsToTheNewest1500WhenALinePassesTheLimit) {
  LogBuffer buffer;
  for (int i = 1; i <= 2000; ++i) buffer.append("line " + std::to_string(i));
  ASSERT_EQ(buffer.lines().size(), 2000u);
  buffer.append("line 2001");
  ASSERT_EQ(buffer.lines().size(), 1500u);
  EXPECT_EQ(buffer.lines().front(), "line 502");
  EXPECT_EQ(buffer.lines().back(), "line 2001");
  // It grows again to 2000 before the next cut.
  for (int i = 2002; i <= 2501; ++i) buffer.append("line " + std::to_string(i));
  EXPECT_EQ(buffer.lines().size(), 2000u);
  buffer.append("line 2502");
  EXPECT_EQ(buffer.lines().size(), 1500u);
  EXPECT_EQ(buffer.lines().front(), "line 1003");
  buffer.clear();
  EXPECT_TRUE(buffer.lines().empty());
}

}  // namespace
}  // namespace vorna::core
