#include "runtime/process.hpp"

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/line_reader.hpp"

namespace vorna::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

LaunchSpec shell(std::string script, Output out = Output::pipe, Output err = Output::pipe) {
  return LaunchSpec{"/bin/sh", {"-c", std::move(script)}, out, err};
}

class ProcessTest : public ::testing::Test {
 protected:
  Runtime runtime;
  Context context = runtime.context();

  ChildProcess spawn_ok(const LaunchSpec& spec) {
    auto child = context.launcher->spawn(context.executor, spec);
    // Thrown, not asserted: there is no child to go on with.
    if (!child) throw std::runtime_error("spawn failed: " + child.error().message());
    return std::move(*child);
  }

  std::vector<std::string> read_all(boost::asio::readable_pipe& pipe) {
    std::vector<std::string> lines;
    runtime.block_on([&]() -> Task<void> {
      AsyncLineSink collect = [&](std::string line) -> Task<void> {
        lines.push_back(std::move(line));
        co_return;
      };
      co_await read_lines(pipe, std::move(collect));
    });
    return lines;
  }
};

TEST_F(ProcessTest, PipesBothOutputsAndReportsTheExitCode) {
  auto child = spawn_ok(shell("echo out1; echo err1 >&2; echo out2; exit 3"));
  auto out = child.take_stdout();
  auto err = child.take_stderr();
  ASSERT_TRUE(out && err);
  EXPECT_FALSE(child.take_stdout());
  EXPECT_EQ(read_all(*out), (std::vector<std::string>{"out1", "out2"}));
  EXPECT_EQ(read_all(*err), (std::vector<std::string>{"err1"}));
  auto status = runtime.block_on(child.wait());
  EXPECT_TRUE(status.exited());
  EXPECT_EQ(status.code(), 3);
  EXPECT_EQ(status.describe(), "exit code: 3");
  // Once reaped, the status stays known.
  auto again = child.try_wait();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->code(), 3);
}

TEST_F(ProcessTest, StandardInputIsTheNullDeviceAndNoOtherDescriptorIsInherited) {
  // Descriptors this program holds without close-on-exec, low and high, must not reach it.
  int low = ::open("/dev/null", O_RDONLY);
  int high = ::fcntl(low, F_DUPFD, 100);
  // cat ends at once on /dev/null; the listing shows only 0, 1, 2 (and ls's own directory).
  auto child = spawn_ok(shell("cat; ls /proc/self/fd | wc -l"));
  ::close(low);
  ::close(high);
  auto out = child.take_stdout();
  auto lines = read_all(*out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(std::stoi(lines[0]), 4);
  EXPECT_TRUE(runtime.block_on(child.wait()).success());
}

TEST_F(ProcessTest, TryWaitSeesARunningAndAnEndedChild) {
  // Standard input is /dev/null, so a reading child would end by itself: this one waits.
  auto child = spawn_ok(shell("exec sleep 30", Output::discard, Output::discard));
  auto running = child.try_wait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  child.send_signal(SIGKILL);
  auto status = runtime.block_on(child.wait());
  EXPECT_TRUE(status.signaled());
  EXPECT_EQ(status.signal(), SIGKILL);
  EXPECT_EQ(status.describe(), "signal: 9 (SIGKILL)");
}

TEST_F(ProcessTest, TerminateEscalatesToKillAfterTheGrace) {
  auto polite = spawn_ok(shell("sleep 30", Output::discard, Output::discard));
  auto status = runtime.block_on(polite.terminate(2s));
  EXPECT_TRUE(status.signaled());
  EXPECT_EQ(status.signal(), SIGTERM);

  // A shell that ignores SIGTERM; its sleep child inherits the ignoring.
  auto stubborn = spawn_ok(shell("trap '' TERM; echo ready; sleep 30; sleep 30", Output::pipe, Output::discard));
  auto out = stubborn.take_stdout();
  runtime.block_on([&]() -> Task<void> {
    char c;
    co_await out->async_read_some(boost::asio::buffer(&c, 1), boost::asio::use_awaitable);
  });
  auto start = Clock::now();
  auto killed = runtime.block_on(stubborn.terminate(200ms));
  EXPECT_TRUE(killed.signaled());
  EXPECT_EQ(killed.signal(), SIGKILL);
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(ProcessTest, DroppingARunningChildKillsAndReapsIt) {
  pid_t pid;
  {
    auto child = spawn_ok(shell("sleep 30", Output::discard, Output::discard));
    pid = child.pid();
    ASSERT_EQ(::kill(pid, 0), 0);
  }
  // Reaped, not a zombie: the pid is gone.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ProcessTest, MissingProgramIsAnError) {
  auto child = context.launcher->spawn(context.executor, LaunchSpec{"/nonexistent/core", {}});
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), std::errc::no_such_file_or_directory);
}

// Runs in a death-test child: spawns with the descriptor limit just above what is open now,
// for every small number of spare descriptors, plain and supervised. Each spawn must give a
// child or an error, never throw, and leave no child behind once its handle is gone.
[[noreturn]] void spawn_with_few_descriptors() {
  Runtime runtime(Runtime::Options{.workers = 2, .blocking_workers = 1});
  auto context = runtime.context();
  rlimit original{};
  ::getrlimit(RLIMIT_NOFILE, &original);
  int open_now = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++open_now;
  }
  int failures = 0;
  for (bool supervised : {false, true}) {
    for (int spare = 0; spare <= 14; ++spare) {
      LaunchSpec spec = shell("exec sleep 30");
      if (supervised) spec.supervisor = Supervision{VORNA_CORE_SUPERVISOR, 2s};
      rlimit lowered{static_cast<rlim_t>(open_now + spare), original.rlim_max};
      ::setrlimit(RLIMIT_NOFILE, &lowered);
      try {
        auto child = context.launcher->spawn(context.executor, spec);
        ::setrlimit(RLIMIT_NOFILE, &original);
        if (child) {
          auto running = child->try_wait();
          if (!running || running->has_value()) {
            std::fprintf(stderr, "spare %d: the child does not run\n", spare);
            ++failures;
          }
        }
      } catch (const std::exception& error) {
        ::setrlimit(RLIMIT_NOFILE, &original);
        std::fprintf(stderr, "spare %d (supervised %d): threw %s\n", spare, supervised, error.what());
        ++failures;
      }
      siginfo_t info{};
      if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        std::fprintf(stderr, "spare %d (supervised %d): child %d left behind\n", spare, supervised, info.si_pid);
        ++failures;
        while (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG) == 0 && info.si_pid != 0) {
        }
      }
    }
  }
  std::fflush(stderr);
  std::_Exit(failures == 0 ? 0 : 1);
}

TEST(ProcessLimits, SpawningWithFewFreeDescriptorsFailsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(spawn_with_few_descriptors(), ::testing::ExitedWithCode(0), "");
}

// Puts a new process of ours at `pid` through ns_last_pid (root only); retried because
// other processes of the machine take pids as well. The process waits to be killed.
std::optional<pid_t> fork_at(pid_t pid) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    {
      std::ofstream last("/proc/sys/kernel/ns_last_pid");
      if (!last) return std::nullopt;
      last << pid - 1;
      if (!last.flush()) return std::nullopt;
    }
    pid_t got = ::fork();
    if (got == 0) {
      for (;;) ::pause();
    }
    if (got == pid) return got;
    ::kill(got, SIGKILL);
    ::waitpid(got, nullptr, 0);
  }
  return std::nullopt;
}

TEST_F(ProcessTest, ASignalNeverReachesAProcessThatReusedThePid) {
  auto child = spawn_ok(shell("exec sleep 30", Output::discard, Output::discard));
  pid_t pid = child.pid();
  // The child ends and is reaped behind the handle's back.
  ::kill(pid, SIGKILL);
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  auto reused = fork_at(pid);
  if (!reused) GTEST_SKIP() << "cannot place a process at a chosen pid (needs root)";

  child.send_signal(SIGTERM);
  { auto dropped = std::move(child); }
  // The newcomer still runs: neither the signal nor the kill on drop reached it.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(*reused), &info, WEXITED | WNOHANG), 0);
  EXPECT_EQ(info.si_pid, 0) << "the process at the reused pid was signalled";
  ::kill(*reused, SIGKILL);
  ::waitpid(*reused, nullptr, 0);
}

}  // namespace
}  // namespace vorna::runtime
