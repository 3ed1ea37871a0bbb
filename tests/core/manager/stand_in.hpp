#pragma once

// Processes that stand in for cores and programs in the run-file tests.

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/process_identity.hpp"

namespace vorna::core::testing {

// A process of this user leading a process group of its own, as a core does: `command` run
// through execv, ready once the exec has happened. Its group is killed and the process reaped
// when the test is done with it, unless the test reaped it and set pid 0.
struct StandIn {
  pid_t pid = 0;
  std::vector<std::string> command;

  explicit StandIn(std::vector<std::string> words) : command(std::move(words)) {
    std::vector<char*> argv;
    for (auto& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      ::setpgid(0, 0);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::setpgid(pid, pid);
    // Until the exec the process runs the test's own command line.
    for (int i = 0; !platform::process_runs(identity(), command); ++i) {
      if (i == 20000) throw std::runtime_error("the stand-in never ran " + command.front());
      ::usleep(1000);
    }
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  ~StandIn() {
    if (pid <= 0) return;
    ::killpg(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  platform::ProcessIdentity identity() const { return platform::read_process_stat(pid)->identity; }
};

// The identity of a program that has ended: a child that was killed and reaped.
inline platform::ProcessIdentity ended_program() {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    for (;;) ::pause();
  }
  auto identity = platform::read_process_stat(pid)->identity;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return identity;
}

}  // namespace vorna::core::testing
