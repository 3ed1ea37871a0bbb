#pragma once

// A process known by more than its pid: the pid together with its start time, which a process
// that later reuses the pid cannot share. Read from /proc/<pid>/stat.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::platform {

struct ProcessIdentity {
  pid_t pid = 0;
  std::uint64_t start_time = 0;  // clock ticks after boot (the stat file's 22nd field)

  bool operator==(const ProcessIdentity&) const = default;
};

// What the stat file tells of a live process; nothing for a zombie.
struct ProcessStat {
  ProcessIdentity identity;
  pid_t group = 0;  // the process group
};

// The stat file's text read: nothing when it is malformed or names a zombie or dead process.
std::optional<ProcessStat> parse_process_stat(std::string_view text);

// The process with this pid now, or nothing when there is none (or only its zombie).
std::optional<ProcessStat> read_process_stat(pid_t pid);

// True while the very process `identity` names runs (not a zombie, not a successor on its pid).
bool process_alive(const ProcessIdentity& identity);

// This boot of the machine (/proc/sys/kernel/random/boot_id, without its line feed): pids and
// start times count from the boot, so they name a process only together with it.
std::string boot_id();

// The running program itself.
ProcessIdentity self_identity();

// The pids of the process's children (its main thread's, from /proc); empty when it is gone.
std::vector<pid_t> child_pids(pid_t pid);

// The words the process was started with (/proc/<pid>/cmdline), or nothing when it is gone or
// the text is larger than a command line of ours can be.
std::optional<std::vector<std::string>> read_command_line(pid_t pid);

// True when `words` ends with `tail`: a script's interpreter comes before the words it was
// started with.
bool command_ends_with(std::span<const std::string> words, std::span<const std::string> tail);

// True while the very process `identity` names runs and was started with `command` (at the
// end of its command line).
bool process_runs(const ProcessIdentity& identity, std::span<const std::string> command);

// Kills the process group led by `leader` at once, if and only if `leader` still is that
// process, still leads its group and runs `command`: everything is checked through a pidfd,
// so the signal cannot reach a process that took the pid over. True when the group was
// signalled.
bool kill_group_of(const ProcessIdentity& leader, std::span<const std::string> command);

}  // namespace vorna::platform
