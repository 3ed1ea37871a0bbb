#include "supervisor/proxy_restore.hpp"

#include "supervisor/child_signals.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorna::supervisor {

namespace protocol = runtime::supervisor;

bool ControlLine::open(int fd) {
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl(fd, F_SETOWN, ::getpid()) != 0) return false;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK | O_ASYNC) != 0) return false;
  fd_ = fd;
  return true;
}

void ControlLine::read() {
  if (fd_ < 0) return;
  char buffer[65536];
  for (;;) {
    const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (got <= 0) {  // the program's end is closed: nothing more will come
      ::close(fd_);
      fd_ = -1;
      break;
    }
    frames_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  while (auto payload = frames_.next()) {
    // A frame that does not read leaves the last one that did.
    if (auto restore = protocol::read_restore(*payload)) restore_ = std::move(*restore);
  }
}

namespace {

long long now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> list;
  for (auto& word : words) list.push_back(word.data());
  list.push_back(nullptr);
  return list;
}

struct RunResult {
  bool succeeded = false;  // exited with 0 within the limit
  std::string out;
};

// One run with standard input and error on /dev/null and standard output captured (at most a
// mebibyte: what a settings read prints), killed at the limit.
RunResult run_one(const protocol::ProgramRun& run, std::vector<std::string> environment, std::uint32_t limit_ms) {
  RunResult result;
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return result;
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  std::vector<std::string> words = run.argv;
  auto argv = pointers(words);
  auto envp = pointers(environment);
  const pid_t pid = null < 0 ? -1 : ::fork();
  if (pid == 0) {
    reset_signals_for_exec();
    if (::dup2(null, 0) >= 0 && ::dup2(output[1], 1) >= 0 && ::dup2(null, 2) >= 0) {
      ::close_range(3, ~0u, 0);
      ::execve(run.path.c_str(), argv.data(), envp.data());
    }
    ::_exit(127);
  }
  ::close(output[1]);
  if (null >= 0) ::close(null);
  if (pid < 0) {
    ::close(output[0]);
    return result;
  }
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const long long deadline = now_ms() + limit_ms;
  bool open = true, ended = false, killed = false;
  while (open || !ended) {
    const long long left = deadline - now_ms();
    pollfd watched[2] = {{open ? output[0] : -1, POLLIN, 0}, {ended ? -1 : process, POLLIN, 0}};
    const int ready = left > 0 && process >= 0 ? ::poll(watched, 2, static_cast<int>(left)) : -1;
    if (ready < 0 && (left > 0 && process >= 0 && errno == EINTR)) continue;
    if (ready <= 0) {  // the limit, or no way to wait
      ::kill(pid, SIGKILL);  // unreaped: the pid is still this child's
      killed = !ended;
      break;
    }
    if (watched[0].revents != 0) {
      char buffer[4096];
      const auto got = ::read(output[0], buffer, sizeof buffer);
      if (got > 0 && result.out.size() < (1u << 20)) result.out.append(buffer, static_cast<std::size_t>(got));
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) open = false;
    }
    if (watched[1].revents != 0) ended = true;
  }
  ::close(output[0]);
  if (process >= 0) ::close(process);
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) < 0 && errno == EINTR) {
  }
  result.succeeded = !killed && info.si_code == CLD_EXITED && info.si_status == 0;
  return result;
}

bool run_all(const std::vector<protocol::ProgramRun>& runs, const protocol::ProxyRestore& restore) {
  bool all = true;
  for (const auto& run : runs) {
    if (!run_one(run, restore.environment, restore.limit_ms).succeeded && run.required) {
      all = false;
      break;
    }
  }
  return all;
}

}  // namespace

void run_proxy_restore(const protocol::ProxyRestore& restore) {
  for (const auto& check : restore.checks) {
    auto ran = run_one(check.run, restore.environment, restore.limit_ms);
    while (!ran.out.empty() && (ran.out.back() == '\n' || ran.out.back() == '\r')) ran.out.pop_back();
    // The settings in force are not ours (the user changed them, or the program put them back
    // itself): nothing to do.
    if (!ran.succeeded || ran.out != check.output) return;
  }
  if (!run_all(restore.restore, restore)) (void)run_all(restore.fallback, restore);
}

}  // namespace vorna::supervisor
