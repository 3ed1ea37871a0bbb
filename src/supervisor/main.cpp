// The core supervisor: a small program without capabilities between Vorna and a proxy core.
//
// The kernel drops the death signal of a process whose exec gains file capabilities (a
// sing-box given cap_net_admin for TUN mode), and a core started through a wrapper script
// is more than one process. This program keeps the death signal for the core: it runs the
// core as the leader of a process group of its own and ends the whole group when Vorna
// dies, when Vorna asks, or when the core ends by itself; and when Vorna dies without having
// put the user's proxy settings back, it does that for it (proxy_restore.hpp). See
// runtime/supervisor_protocol.hpp.
//
// The group's id is the core's pid. The core is reaped only after the rest of its group has
// been told to end, so the id cannot belong to anyone else while this program signals it.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/supervisor_protocol.hpp"
#include "supervisor/child_signals.hpp"
#include "supervisor/proxy_restore.hpp"

extern char** environ;

namespace {

namespace protocol = vorna::runtime::supervisor;

constexpr int usage_code = 64;

bool parse_number(const char* text, long max, long& value) {
  if (text == nullptr || *text == '\0') return false;
  value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    if (value > max) return false;
  }
  return true;
}

void write_report(int fd, int value) {
  const char* bytes = reinterpret_cast<const char*>(&value);
  std::size_t done = 0;
  while (done < sizeof value) {
    auto n = ::write(fd, bytes + done, sizeof value - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

long long now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Exits as the core did: with its exit code, or by its signal (without a core dump).
[[noreturn]] void exit_like(const siginfo_t& core) {
  if (core.si_code == CLD_EXITED) std::_Exit(core.si_status);
  int signal = core.si_status;
  rlimit no_dump{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_dump);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);
}

// Runs in the forked child: becomes the group leader and execs the core. Only returns
// through _exit.
[[noreturn]] void exec_core(char** argv, int report_fd, int error_pipe, pid_t supervisor) {
  ::close(report_fd);
  ::setpgid(0, 0);
  vorna::supervisor::reset_signals_for_exec();
  // Kept when the core gains no capabilities: a second line of defence should this program
  // be killed outright.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == supervisor) ::execve(argv[0], argv, environ);
  int error = ::getppid() == supervisor ? errno : ESRCH;
  (void)!::write(error_pipe, &error, sizeof error);
  std::_Exit(protocol::exec_failed_code);
}

}  // namespace

int main(int argc, char** argv) {
  long report_fd = 0, control_fd = 0, grace_ms = 0;
  if (argc < 5 || !parse_number(argv[1], 1 << 20, report_fd) || !parse_number(argv[2], 1 << 20, control_fd) ||
      !parse_number(argv[3], 24L * 3600 * 1000, grace_ms) || report_fd < 3 || control_fd < 3 || control_fd == report_fd) {
    static const char usage[] =
        "usage: vorna-core-supervisor <report fd> <control fd> <grace ms> <program> [arguments...]\n";
    (void)!::write(2, usage, sizeof usage - 1);
    return usage_code;
  }
  int report = static_cast<int>(report_fd);
  ::fcntl(report, F_SETFD, FD_CLOEXEC);
  // Whose death is the program's: once the parent is another process, the program is gone.
  const pid_t program = ::getppid();
  // A report to a program that died meanwhile must not end this one: the group still needs
  // ending. The core gets the default back.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);

  // Every signal that asks for the end is taken synchronously below, SIGCHLD included.
  sigset_t handled;
  sigemptyset(&handled);
  for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGIO, protocol::death_signal, protocol::kill_now_signal}) {
    sigaddset(&handled, signal);
  }
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  // Set up before the report: the program hands nothing over before it has read that.
  vorna::supervisor::ControlLine control;
  if (!control.open(static_cast<int>(control_fd))) ::close(static_cast<int>(control_fd));
  // Descendants orphaned inside the group come to this program, which reaps them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
    write_report(report, errno);
    return protocol::exec_failed_code;
  }
  pid_t self = ::getpid();
  pid_t core = ::fork();
  if (core < 0) {
    write_report(report, errno);
    return protocol::exec_failed_code;
  }
  if (core == 0) exec_core(argv + 4, report, error_pipe[1], self);
  // Set on both sides: whichever runs first, the group exists before anyone signals it.
  ::setpgid(core, core);
  ::close(error_pipe[1]);
  int exec_error = 0;
  ssize_t got;
  while ((got = ::read(error_pipe[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  ::close(error_pipe[0]);
  if (got > 0) {
    siginfo_t ignored{};
    while (::waitid(P_PID, static_cast<id_t>(core), &ignored, WEXITED) < 0 && errno == EINTR) {
    }
    write_report(report, exec_error != 0 ? exec_error : EIO);
    return protocol::exec_failed_code;
  }
  write_report(report, 0);

  siginfo_t core_end{};
  bool core_ended = false;
  bool ending = false;  // the group has had its SIGTERM
  bool killed = false;  // the group has had its SIGKILL
  long long deadline = 0;
  // The death signal came while the program still had a restore here and was not yet seen gone
  // (its other threads may still be ending): wait for it a little before the end.
  long long program_wait_until = 0;
  constexpr long long program_end_wait_ms = 10000;

  // Once the program is gone, whatever it had left to put back is put back, once.
  auto restore_if_gone = [&] {
    control.read();
    if (!control.restore() || ::getppid() == program) return;
    vorna::supervisor::run_proxy_restore(*control.restore());
    control.forget();
  };

  auto end_group = [&](bool at_once) {
    if (at_once) {
      if (!killed) ::killpg(core, SIGKILL);
      killed = true;
      ending = true;
      return;
    }
    if (ending) return;
    ending = true;
    deadline = now_ms() + grace_ms;
    ::killpg(core, SIGTERM);
  };

  for (;;) {
    if (!core_ended) {
      // Looked at without reaping: the zombie keeps the group's id ours while the rest of
      // the group is told to end.
      siginfo_t peek{};
      if (::waitid(P_PID, static_cast<id_t>(core), &peek, WEXITED | WNOHANG | WNOWAIT) == 0 && peek.si_pid == core) {
        end_group(false);
        while (::waitid(P_PID, static_cast<id_t>(core), &core_end, WEXITED) < 0 && errno == EINTR) {
        }
        core_ended = true;
      }
    }
    for (;;) {
      siginfo_t other{};
      if (::waitid(P_ALL, 0, &other, WEXITED | WNOHANG) != 0 || other.si_pid == 0) break;
      if (other.si_pid == core) {
        core_end = other;
        core_ended = true;
      }
    }
    if (core_ended && ::killpg(core, 0) != 0) {
      if (control.restore() && program_wait_until > 0 && now_ms() < program_wait_until) {
        restore_if_gone();
      }
      if (!control.restore() || program_wait_until == 0 || now_ms() >= program_wait_until) exit_like(core_end);
    }

    timespec wait_for{};
    timespec* limit = nullptr;
    if (ending && !killed) {
      long long left = deadline - now_ms();
      if (left <= 0) {
        end_group(true);
        continue;
      }
      if (core_ended && left > 100) left = 100;  // members that are not our children send no SIGCHLD
      wait_for.tv_sec = static_cast<time_t>(left / 1000);
      wait_for.tv_nsec = static_cast<long>(left % 1000) * 1000000;
      limit = &wait_for;
    } else if (core_ended) {
      wait_for.tv_nsec = 100 * 1000000;
      limit = &wait_for;
    }
    siginfo_t info{};
    int signal = limit != nullptr ? ::sigtimedwait(&handled, &info, limit) : ::sigwaitinfo(&handled, &info);
    if (signal == protocol::kill_now_signal) {
      end_group(true);
    } else if (signal == SIGTERM || signal == SIGINT || signal == SIGHUP) {
      end_group(false);
    } else if (signal == protocol::death_signal) {
      end_group(false);
      restore_if_gone();
      if (control.restore() && program_wait_until == 0) program_wait_until = now_ms() + program_end_wait_ms;
    } else if (signal == SIGIO) {
      control.read();
    }
  }
}
