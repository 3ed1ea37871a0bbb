// Children under the core supervisor: the program's own status, its exec errors, and the
// end of its whole process group.

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/line_reader.hpp"
#include "temp_folder.hpp"
#include "runtime/process.hpp"

namespace vorna::runtime {
namespace {

using namespace std::chrono_literals;

// A process that has been reaped is gone from /proc; a zombie still shows there (kill -0
// succeeds on zombies, so it cannot tell).
bool process_exists(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  return stat.good();
}

class SupervisorTest : public ::testing::Test {
 protected:
  Runtime runtime;
  Context context = runtime.context();

  LaunchSpec supervised(std::string script, Duration grace = 2s) {
    return LaunchSpec{"/bin/sh", {"-c", std::move(script)}, Output::pipe, Output::discard,
                      Supervision{VORNA_CORE_SUPERVISOR, grace}};
  }

  ChildProcess spawn_ok(const LaunchSpec& spec) {
    auto child = context.launcher->spawn(context.executor, spec);
    // Thrown, not asserted: there is no child to go on with.
    if (!child) throw std::runtime_error("spawn failed: " + child.error().message());
    return std::move(*child);
  }

  // The first line the child prints: the pids of its group's other members.
  std::vector<pid_t> first_line_pids(ChildProcess& child) {
    auto out = child.take_stdout();
    std::vector<pid_t> pids;
    runtime.block_on([&]() -> Task<void> {
      LineSplitter splitter;
      bool done = false;
      const LineSplitter::Sink parse = [&](std::string line) {
        if (done) return;
        done = true;
        std::size_t at = 0;
        while (at < line.size()) {
          std::size_t used = 0;
          pids.push_back(std::stoi(line.substr(at), &used));
          at += used;
          while (at < line.size() && line[at] == ' ') ++at;
        }
      };
      char buffer[256];
      while (!done) {
        auto n = co_await out->async_read_some(boost::asio::buffer(buffer), boost::asio::use_awaitable);
        splitter.feed(std::string_view(buffer, n), parse);
      }
    });
    return pids;
  }
};

TEST_F(SupervisorTest, TheProgramsStatusAndExecErrorsComeThrough) {
  struct Case {
    std::string script;
    std::string status;
  };
  for (const auto& c : {Case{"exit 0", "exit code: 0"}, Case{"exit 3", "exit code: 3"},
                        Case{"kill -SEGV $$", "signal: 11 (SIGSEGV)"}, Case{"kill -KILL $$", "signal: 9 (SIGKILL)"}}) {
    auto child = spawn_ok(supervised(c.script));
    EXPECT_EQ(runtime.block_on(child.wait()).describe(), c.status) << c.script;
  }

  auto missing = context.launcher->spawn(
      context.executor, LaunchSpec{"/nonexistent/core", {}, Output::pipe, Output::pipe, Supervision{VORNA_CORE_SUPERVISOR}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  vorna::testing::TempFolder folder("supervisor");
  auto text_file = folder.path() / "core";
  std::ofstream(text_file) << "not a program\n";
  auto not_a_program = context.launcher->spawn(
      context.executor, LaunchSpec{text_file, {}, Output::pipe, Output::pipe, Supervision{VORNA_CORE_SUPERVISOR}});
  ASSERT_FALSE(not_a_program);
  EXPECT_EQ(not_a_program.error(), std::errc::permission_denied);
}

TEST_F(SupervisorTest, TheProgramInheritsOnlyTheStandardThree) {
  auto child = spawn_ok(supervised("ls /proc/self/fd | wc -l"));
  auto out = child.take_stdout();
  std::vector<std::string> lines;
  runtime.block_on([&]() -> Task<void> {
    AsyncLineSink collect = [&](std::string line) -> Task<void> {
      lines.push_back(std::move(line));
      co_return;
    };
    co_await read_lines(*out, std::move(collect));
  });
  ASSERT_EQ(lines.size(), 1u);
  // 0, 1, 2 and ls's own listing of the folder.
  EXPECT_EQ(std::stoi(lines[0]), 4);
  EXPECT_TRUE(runtime.block_on(child.wait()).success());
}

TEST_F(SupervisorTest, TerminateEndsTheWholeGroup) {
  struct Case {
    const char* name;
    std::string script;
    Duration grace;
  };
  const std::vector<Case> cases = {
      {"members that end on SIGTERM", "sleep 30 & a=$!; sleep 30 & echo $a $!; wait", 2s},
      // The ignoring is inherited: only the SIGKILL after the supervisor's grace ends them.
      {"members that ignore SIGTERM", "trap '' TERM; sleep 30 & a=$!; sleep 30 & echo $a $!; wait; wait", 300ms},
  };
  for (const auto& c : cases) {
    auto child = spawn_ok(supervised(c.script, c.grace));
    auto members = first_line_pids(child);
    ASSERT_EQ(members.size(), 2u) << c.name;
    for (auto pid : members) ASSERT_TRUE(process_exists(pid)) << c.name;
    // Our own grace is longer than the supervisor's: its SIGKILL ends the group.
    runtime.block_on(child.terminate(30s));
    for (auto pid : members) EXPECT_FALSE(process_exists(pid)) << c.name << " " << pid;
  }
}

TEST_F(SupervisorTest, TheGroupEndsWithTheProgramAndWithADroppedHandle) {
  // The program exits while a member it started still runs: the member is ended, and the
  // supervisor reports the program's own status.
  auto exits = spawn_ok(supervised("sleep 30 & echo $!; exit 4"));
  auto left_behind = first_line_pids(exits);
  ASSERT_EQ(left_behind.size(), 1u);
  EXPECT_EQ(runtime.block_on(exits.wait()).describe(), "exit code: 4");
  EXPECT_FALSE(process_exists(left_behind[0]));

  std::vector<pid_t> members;
  {
    auto dropped = spawn_ok(supervised("trap '' TERM; sleep 30 & echo $!; wait", 30s));
    members = first_line_pids(dropped);
    members.push_back(dropped.pid());
  }
  // Killed at once, without the grace, and reaped.
  for (auto pid : members) EXPECT_FALSE(process_exists(pid)) << pid;
}

}  // namespace
}  // namespace vorna::runtime
