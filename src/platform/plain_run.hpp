#pragma once

// Runs a short-lived program and waits for it on the calling thread, without the runtime:
// posix_spawn, a pidfd and poll. Usable where no task can run (a panic hook, the window's
// last moments). Standard input is /dev/null; standard output is captured, standard error
// discarded; the child inherits the environment with `environment` entries ("NAME=value")
// put in front, which win over inherited ones of the same name.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorna::platform {

// The longest single argument (or environment entry) Linux hands a program: MAX_ARG_STRLEN,
// 32 pages, less the terminating zero. A longer one makes the start fail.
inline constexpr std::size_t longest_argument = 32 * 4096 - 1;

struct PlainRunSpec {
  std::filesystem::path program;  // absolute, or a name looked up on $PATH
  std::vector<std::string> args;  // without the program's own name
  std::vector<std::string> environment;
  std::chrono::milliseconds limit{5000};
};

struct PlainRunResult {
  int exit_code = 0;     // valid when !signaled
  bool signaled = false; // ended by a signal (never by ours: a timeout is an error)
  std::string out;
};

// The program a run of `program` starts: itself when absolute, else the first match on $PATH.
std::optional<std::filesystem::path> resolve_program(const std::filesystem::path& program);

// The environment a run gets: `overrides` first, then the inherited entries they do not name.
std::vector<std::string> run_environment(const std::vector<std::string>& overrides);

// The error texts: "<program> could not be started: <reason>", "<program> did not finish
// within N ms" (the child is killed and reaped first), or a system call's failure.
std::expected<PlainRunResult, std::string> plain_run(const PlainRunSpec& spec);

}  // namespace vorna::platform
