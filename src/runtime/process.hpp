#pragma once

// Child processes.
//
// Every child is forked by one long-lived thread of the Runtime (the Launcher), because the
// kernel delivers PR_SET_PDEATHSIG when the *thread* that forked the child ends: no child
// outlives the program, however the program ends. Its standard input is /dev/null; standard
// output and standard error are each a pipe of ours or /dev/null; all other descriptors are
// closed. Everything that can fail is acquired before the fork; a failure after it ends and
// reaps the child before spawn() returns the error.
//
// A supervised child (LaunchSpec::supervisor) is our small supervisor program, which runs the
// real program as the leader of a process group of its own and ends that whole group when
// we die or ask (see supervisor_protocol.hpp): the kernel drops the death signal of a program
// that gains file capabilities, and a wrapper script is more than one process.
//
// A child is known by a pidfd: signals never reach a process that reused its pid, and only
// this handle reaps it. A ChildProcess is killed and reaped when it is destroyed while it
// still runs. A supervised child also has a control line, on which the program hands the
// supervisor what to put back should the program die.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/types.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/readable_pipe.hpp>

#include "model/unique_fd.hpp"
#include "runtime/runtime.hpp"
#include "runtime/supervisor_protocol.hpp"

namespace vorna::runtime {

// How a child ended: the wait status of waitpid.
struct ExitStatus {
  int wait_status = 0;

  bool exited() const;    // ended by exit(); code() is valid
  int code() const;       // the exit code (0..255)
  bool signaled() const;  // ended by a signal; signal() is valid
  int signal() const;
  bool success() const { return exited() && code() == 0; }
  // "exit code: 1" or "signal: 9 (SIGKILL)".
  std::string describe() const;

  static ExitStatus from_exit_code(int code);
  static ExitStatus from_signal(int signal);
};

enum class Output : std::uint8_t { pipe, discard };

// Runs the program under the supervisor at `program`; `grace` is how long the group may take
// to end after SIGTERM before the supervisor kills it.
struct Supervision {
  std::filesystem::path program;
  Duration grace = std::chrono::seconds(2);
};

struct LaunchSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  Output out = Output::pipe;
  Output err = Output::pipe;
  std::optional<Supervision> supervisor = std::nullopt;
};

// Tells when a child has ended, without reaping it and without touching its handle: it holds a
// descriptor of its own, so it may wait on one thread while the handle is used on another.
class EndWatch {
 public:
  EndWatch(EndWatch&&) noexcept = default;
  EndWatch& operator=(EndWatch&&) noexcept = default;

  // Returns once the child has ended, also when it ended before the call. Cancellable.
  Task<void> wait();

 private:
  friend class ChildProcess;
  explicit EndWatch(boost::asio::posix::stream_descriptor descriptor) : descriptor_(std::move(descriptor)) {}
  boost::asio::posix::stream_descriptor descriptor_;
};

// The program's end of a supervisor's control socket. Any thread may use it.
class SupervisorLine {
 public:
  explicit SupervisorLine(model::UniqueFd fd) : fd_(std::move(fd)) {}

  // Hands the restore over (nothing: there is none to make); false when the supervisor
  // cannot be told (it has ended, or has not read for seconds).
  bool send(const std::optional<supervisor::ProxyRestore>& restore);

 private:
  std::mutex mutex_;
  model::UniqueFd fd_;
};

class ChildProcess {
 public:
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Without waiting: the exit status once the child has ended, std::nullopt while it runs,
  // or the error of the status query.
  std::expected<std::optional<ExitStatus>, std::error_code> try_wait();

  // Waits for the end of the child without holding a thread. Cancellable.
  Task<ExitStatus> wait();

  // SIGTERM, then SIGKILL when the child has not ended after `grace`; waits for the end.
  Task<ExitStatus> terminate(Duration grace);

  // A watch of this child's end, its waits bound to `executor`; the error when the process's
  // descriptor cannot be duplicated.
  std::expected<EndWatch, std::error_code> watch_end(const Executor& executor) const;

  // Signals the child while it is unreaped; nothing once it has been reaped. A supervised
  // child passes the request on to its group; SIGKILL asks it to kill the group at once.
  void send_signal(int signal);

  // The control line of a supervised child; null for any other.
  std::shared_ptr<SupervisorLine> supervisor_line() const;

  // The parent's ends of the output pipes (std::nullopt when discarded or already taken).
  std::optional<boost::asio::readable_pipe> take_stdout();
  std::optional<boost::asio::readable_pipe> take_stderr();

 private:
  friend class Launcher;
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  pid_t pid_ = -1;
};

// The forking thread. spawn() may be called from any thread, also from a task: it hands the
// launch to the thread and waits for the fork and exec to finish (a few hundred
// microseconds), so the caller learns of an exec failure at once.
class Launcher {
 public:
  Launcher();
  ~Launcher();
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // The child's pipes and exit wait are bound to `executor`.
  std::expected<ChildProcess, std::error_code> spawn(const Executor& executor, const LaunchSpec& spec);

 private:
  void run();
  // The fork and exec, on the launcher thread.
  static std::expected<ChildProcess, std::error_code> launch(const Executor& executor, const LaunchSpec& spec);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vorna::runtime
