#pragma once

// The restore probe (tests/runtime/restore_probe.cpp) driven from a test, and the wait for an
// orphaned supervisor's end.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "piped_process.hpp"

namespace vorna::testing {

// tests/runtime/restore_probe with a pipe to and from it: it runs a sleep under the supervisor.
// The test needs VORNA_RESTORE_PROBE and VORNA_CORE_SUPERVISOR.
class RestoreProbe {
 public:
  RestoreProbe() : process_({VORNA_RESTORE_PROBE, VORNA_CORE_SUPERVISOR}) { supervisor_ = std::stoi(process_.read_line()); }

  pid_t supervisor() const { return supervisor_; }

  // Sends a line and waits for its answer.
  void ask(const std::string& request) {
    const std::string text = request + "\n";
    if (::write(process_.to, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        process_.read_line() != "done")
      throw std::runtime_error("the probe did not answer " + request);
  }

  void kill() { process_.kill(); }

 private:
  PipedProcess process_;
  pid_t supervisor_ = 0;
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
