// No core outlives the program, even when the program is killed with SIGKILL.

#include <csignal>
#include <cstdio>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include "support.hpp"

extern char** environ;

namespace vorna::core::testing {
namespace {

TEST(Orphans, TheCoreDiesWithAKilledProgram) {
  // Orphans are handed to this process instead of init, so the test can wait for the core.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempDir data("orphan");
  auto pid_file = data.path() / "pids";
  auto port = std::to_string(free_loopback_port());

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string probe = VORNA_ORPHAN_PROBE, fake = VORNA_FAKE_CORE, dir = data.path().string(), pids = pid_file.string();
  char* argv[] = {probe.data(), fake.data(), dir.data(), port.data(), pids.data(), nullptr};
  pid_t probe_pid = 0;
  ASSERT_EQ(posix_spawn(&probe_pid, probe.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  // Log lines may come first; the probe's own line ends the wait.
  std::string line;
  for (char c; line != "started" && ::read(out[0], &c, 1) == 1;) {
    if (c != '\n') {
      line.push_back(c);
    } else if (line != "started") {
      line.clear();
    }
  }
  ::close(out[0]);
  ASSERT_EQ(line, "started");
  pid_t core_pid = std::stoi(read_file(pid_file));
  ASSERT_TRUE(process_alive(core_pid));

  ::kill(probe_pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(probe_pid, &status, 0), probe_pid);

  // The core was handed to us; it must end by itself, killed by the death signal.
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    pid_t got = ::waitpid(core_pid, &status, WNOHANG);
    if (got == core_pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  if (!ended) ::kill(core_pid, SIGKILL);
  ASSERT_TRUE(ended) << "the core outlived its program";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
}  // namespace vorna::core::testing
