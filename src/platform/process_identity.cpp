#include "platform/process_identity.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace vorna::platform {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool parse_unsigned(std::string_view word, std::uint64_t& value) {
  if (word.empty() || word.size() > 20) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

std::optional<ProcessStat> parse_process_stat(std::string_view text) {
  // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses, so the fields
  // are counted from the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::uint64_t pid = 0;
  const auto space = text.find(' ');
  if (space == std::string_view::npos || !parse_unsigned(text.substr(0, space), pid) || pid == 0 ||
      pid > 0x3fffffff) {
    return std::nullopt;
  }
  std::vector<std::string_view> fields;  // fields[0] is the state (the third field)
  std::string_view rest = text.substr(close + 1);
  while (!rest.empty() && fields.size() < 20) {
    const auto start = rest.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const auto end = rest.find_first_of(" \n");
    fields.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  if (fields.size() < 20) return std::nullopt;
  if (fields[0] == "Z" || fields[0] == "X" || fields[0] == "x") return std::nullopt;
  std::uint64_t group = 0, start_time = 0;
  if (!parse_unsigned(fields[2], group) || !parse_unsigned(fields[19], start_time)) return std::nullopt;
  return ProcessStat{ProcessIdentity{static_cast<pid_t>(pid), start_time}, static_cast<pid_t>(group)};
}

std::optional<ProcessStat> read_process_stat(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = parse_process_stat(read_text("/proc/" + std::to_string(pid) + "/stat"));
  if (!stat || stat->identity.pid != pid) return std::nullopt;
  return stat;
}

bool process_alive(const ProcessIdentity& identity) {
  auto stat = read_process_stat(identity.pid);
  return stat && stat->identity == identity;
}

std::string boot_id() {
  std::string id = read_text("/proc/sys/kernel/random/boot_id");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

ProcessIdentity self_identity() {
  auto stat = read_process_stat(::getpid());
  return stat ? stat->identity : ProcessIdentity{::getpid(), 0};
}

std::vector<pid_t> child_pids(pid_t pid) {
  std::vector<pid_t> children;
  std::istringstream words(read_text("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
  long child = 0;
  while (words >> child) {
    if (child > 0) children.push_back(static_cast<pid_t>(child));
  }
  return children;
}

std::optional<std::vector<std::string>> read_command_line(pid_t pid) {
  // A core's command line is two paths and a few words; the kernel's own limit is far above.
  constexpr std::size_t cap = 64 * 1024;
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(cap + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (in.bad() || got == 0 || got > cap) return std::nullopt;  // a zombie's is empty
  text.resize(got);
  if (text.back() == '\0') text.pop_back();
  std::vector<std::string> words;
  for (std::size_t start = 0;;) {
    const auto end = text.find('\0', start);
    words.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return words;
}

bool command_ends_with(std::span<const std::string> words, std::span<const std::string> tail) {
  if (tail.empty() || tail.size() > words.size()) return false;
  return std::equal(tail.begin(), tail.end(), words.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

bool process_runs(const ProcessIdentity& identity, std::span<const std::string> command) {
  if (!process_alive(identity)) return false;
  auto words = read_command_line(identity.pid);
  // Read after the stat file: the words are the identified process's only if it still runs.
  return words && command_ends_with(*words, command) && process_alive(identity);
}

bool kill_group_of(const ProcessIdentity& leader, std::span<const std::string> command) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, leader.pid, 0));
  if (pidfd < 0) return false;
  // Checked after the pidfd was opened: from here on the descriptor holds this process, and
  // while it (or its zombie) exists no other process can take its pid or its group's id.
  auto stat = read_process_stat(leader.pid);
  bool ours = stat && stat->identity == leader && stat->group == leader.pid && process_runs(leader, command);
  if (ours) {
    ::killpg(leader.pid, SIGKILL);  // the rest of the group too (a wrapper's children)
    ours = ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0 || errno == ESRCH;
  }
  ::close(pidfd);
  return ours;
}

}  // namespace vorna::platform
