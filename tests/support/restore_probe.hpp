#pragma once

// The restore probe (tests/runtime/restore_probe.cpp) driven from a test, and the wait for an
// orphaned supervisor's end.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorna::testing {

// tests/runtime/restore_probe with a pipe to and from it: it runs a sleep under the supervisor.
// The test needs VORNA_RESTORE_PROBE and VORNA_CORE_SUPERVISOR.
class RestoreProbe {
 public:
  RestoreProbe() {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string probe = VORNA_RESTORE_PROBE, supervisor = VORNA_CORE_SUPERVISOR;
    char* argv[] = {probe.data(), supervisor.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) throw std::runtime_error("spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    supervisor_ = std::stoi(line());
  }
  RestoreProbe(const RestoreProbe&) = delete;
  RestoreProbe& operator=(const RestoreProbe&) = delete;
  ~RestoreProbe() {
    kill();
    ::close(to_);
    ::close(from_);
  }

  pid_t supervisor() const { return supervisor_; }

  // Sends a line and waits for its answer.
  void ask(const std::string& request) {
    const std::string text = request + "\n";
    if (::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || line() != "done")
      throw std::runtime_error("the probe did not answer " + request);
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  std::string line() {
    std::string text;
    for (char c; ::read(from_, &c, 1) == 1 && c != '\n';) text.push_back(c);
    return text;
  }

  pid_t pid_ = 0;
  pid_t supervisor_ = 0;
  int to_ = -1;
  int from_ = -1;
};

// Gone from /proc (reaped by this process, which the orphaned supervisor comes to when it is a
// child subreaper).
inline bool ended_within(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (!std::filesystem::exists("/proc/" + std::to_string(pid))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace vorna::testing
