/*
 * Pins the wording of exit statuses: codes up to 0x7fffffff read in decimal, the tested ones above
 * it in hexadecimal, and a signal shows its number with its name.
 */
#include "core/exit_text.hpp"

#include <csignal>

#include <gtest/gtest.h>

namespace vorna::core {
namespace {

TEST(ExitText, Table) {
  EXPECT_EQ(exit_code_text(0), "exit code: 0");
  EXPECT_EQ(exit_code_text(23), "exit code: 23");
  EXPECT_EQ(exit_code_text(0x7fffffffu), "exit code: 2147483647");
  EXPECT_EQ(exit_code_text(0xc0000005u), "exit code: 0xc0000005");
  EXPECT_EQ(exit_code_text(0x80000003u), "exit code: 0x80000003");
  EXPECT_EQ(exit_status_text(runtime::ExitStatus::from_exit_code(1)), "exit code: 1");
  EXPECT_EQ(exit_status_text(runtime::ExitStatus::from_signal(SIGSEGV)), "signal: 11 (SIGSEGV)");
}

}  // namespace
}  // namespace vorna::core
