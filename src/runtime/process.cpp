#include "runtime/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <span>
#include <utility>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "runtime/supervisor_protocol.hpp"

#include "model/unique_fd.hpp"

namespace vorna::runtime {

// ---- ExitStatus ------------------------------------------------------------------------------

bool ExitStatus::exited() const { return WIFEXITED(wait_status); }
int ExitStatus::code() const { return WEXITSTATUS(wait_status); }
bool ExitStatus::signaled() const { return WIFSIGNALED(wait_status); }
int ExitStatus::signal() const { return WTERMSIG(wait_status); }

std::string ExitStatus::describe() const {
  if (exited()) return "exit code: " + std::to_string(code());
  if (signaled()) {
    std::string text = "signal: " + std::to_string(signal());
    if (const char* name = sigabbrev_np(signal())) text += std::string(" (SIG") + name + ")";
    return text;
  }
  return "wait status: " + std::to_string(wait_status);
}

ExitStatus ExitStatus::from_exit_code(int code) { return ExitStatus{(code & 0xff) << 8}; }
ExitStatus ExitStatus::from_signal(int signal) { return ExitStatus{signal & 0x7f}; }

// ---- descriptors -----------------------------------------------------------------------------

namespace {

using model::UniqueFd;

std::error_code last_error() { return {errno, std::system_category()}; }

std::expected<UniqueFd, std::error_code> open_null(int flags) {
  int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return UniqueFd(fd);
}

// One output of the child: the child's end and, for a pipe, our end.
struct OutputEnds {
  UniqueFd child;
  UniqueFd ours;
};

std::expected<OutputEnds, std::error_code> make_output(Output kind) {
  if (kind == Output::discard) {
    auto null = open_null(O_WRONLY);
    if (!null) return std::unexpected(null.error());
    return OutputEnds{std::move(*null), UniqueFd()};
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_error());
  return OutputEnds{UniqueFd(ends[1]), UniqueFd(ends[0])};
}

// Closes every descriptor from 3 up but those in `keep` (negative entries are ignored), so
// that a descriptor the program holds without close-on-exec never reaches the child. Runs
// between fork and exec: no allocation.
void close_inherited_descriptors(std::span<const int> keep) {
  int sorted[4];
  std::size_t count = 0;
  for (int fd : keep) {
    if (fd < 3 || count == std::size(sorted)) continue;
    std::size_t at = count++;
    while (at > 0 && sorted[at - 1] > fd) {
      sorted[at] = sorted[at - 1];
      --at;
    }
    sorted[at] = fd;
  }
  unsigned next = 3;
  for (std::size_t i = 0; i < count; ++i) {
    auto fd = static_cast<unsigned>(sorted[i]);
    if (fd > next) ::close_range(next, fd - 1, 0);
    if (fd >= next) next = fd + 1;
  }
  ::close_range(next, ~0u, 0);
}

// Moves a descriptor of ours to 3 or above, so that placing the child's standard three
// cannot overwrite one source with another.
std::expected<void, std::error_code> lift_above_standard(UniqueFd& fd) {
  if (fd.get() >= 3) return {};
  int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (lifted < 0) return std::unexpected(last_error());
  fd = UniqueFd(lifted);
  return {};
}

struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
};

std::expected<PipeEnds, std::error_code> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_error());
  return PipeEnds{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// A supervisor's control socket: our end, and the end it gets.
struct ControlEnds {
  UniqueFd ours;
  UniqueFd theirs;
};

std::expected<ControlEnds, std::error_code> make_control() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::unexpected(last_error());
  ControlEnds made{UniqueFd(ends[0]), UniqueFd(ends[1])};
  // A supervisor that stops reading must not hold a sender for long.
  timeval limit{2, 0};
  if (::setsockopt(made.ours.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) return std::unexpected(last_error());
  return made;
}

// Reads one int the other side writes before it closes its end: nothing when it closed
// without writing.
std::optional<int> read_report(int fd) {
  int value = 0;
  ssize_t got;
  while ((got = ::read(fd, &value, sizeof value)) < 0 && errno == EINTR) {
  }
  if (got <= 0) return std::nullopt;
  return value;
}

void reap_pid(pid_t pid) {
  int ignored = 0;
  while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
}

ExitStatus status_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return ExitStatus::from_exit_code(info.si_status);
  return ExitStatus::from_signal(info.si_status);
}

// What the forked child needs, all prepared before the fork: the child only places
// descriptors and makes async-signal-safe calls.
struct ChildSetup {
  int in = -1, out = -1, err = -1;
  int report = -1;       // the supervisor's report pipe, or -1
  int control = -1;      // the supervisor's end of its control socket, or -1
  int exec_error = -1;   // close-on-exec pipe end that carries a failed exec's errno
  int death_signal = SIGKILL;
  pid_t parent = -1;
  const char* path = nullptr;
  char* const* argv = nullptr;
};

[[noreturn]] void run_child(const ChildSetup& setup) {
  int error = 0;
  if (::dup2(setup.in, 0) < 0 || ::dup2(setup.out, 1) < 0 || ::dup2(setup.err, 2) < 0) {
    error = errno;
  } else if (setup.report >= 0 && ::fcntl(setup.report, F_SETFD, 0) != 0) {
    error = errno;
  } else if (setup.control >= 0 && ::fcntl(setup.control, F_SETFD, 0) != 0) {
    error = errno;
  } else {
    const int keep[] = {setup.report, setup.control, setup.exec_error};
    close_inherited_descriptors(keep);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &default_action, nullptr);
    if (::prctl(PR_SET_PDEATHSIG, setup.death_signal) != 0) {
      error = errno;
    } else if (::getppid() != setup.parent) {
      // The parent died before the request took effect.
      error = ESRCH;
    } else {
      ::execve(setup.path, setup.argv, environ);
      error = errno;
    }
  }
  (void)!::write(setup.exec_error, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

// ---- ChildProcess ----------------------------------------------------------------------------

struct ChildProcess::Impl {
  Impl(const Executor& executor, bool supervised) : supervised(supervised), pidfd(executor), out(executor), err(executor) {}
  ~Impl() {
    if (pid < 0 || status) return;
    // Kill on drop; the wait reaps it so that no zombie stays behind. A supervisor kills
    // its group first and ends when the group is gone.
    signal(SIGKILL);
    siginfo_t ignored{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd.native_handle()), &ignored, WEXITED) < 0 && errno == EINTR) {
    }
  }

  void signal(int number) {
    if (status) return;
    if (supervised && number == SIGKILL) number = supervisor::kill_now_signal;
    ::pidfd_send_signal(pidfd.native_handle(), number, nullptr, 0);
  }

  pid_t pid = -1;
  bool supervised;
  boost::asio::posix::stream_descriptor pidfd;
  std::optional<ExitStatus> status;
  std::optional<boost::asio::readable_pipe> out;
  std::optional<boost::asio::readable_pipe> err;
  std::shared_ptr<SupervisorLine> line;
};

bool SupervisorLine::send(const std::optional<supervisor::ProxyRestore>& restore) {
  const std::string frame = supervisor::restore_frame(restore);
  std::lock_guard lock(mutex_);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const auto n = ::send(fd_.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A frame cut short would make the rest of the stream unreadable: nothing more goes.
      fd_.reset();
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::shared_ptr<SupervisorLine> ChildProcess::supervisor_line() const { return impl_->line; }

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)), pid_(impl_->pid) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
  if (impl_->status) return impl_->status;
  siginfo_t info{};
  if (::waitid(P_PIDFD, static_cast<id_t>(impl_->pidfd.native_handle()), &info, WEXITED | WNOHANG) != 0) {
    return std::unexpected(last_error());
  }
  if (info.si_pid == 0) return std::optional<ExitStatus>();
  impl_->status = status_of(info);
  return impl_->status;
}

Task<ExitStatus> ChildProcess::wait() {
  for (;;) {
    auto status = try_wait();
    if (!status) throw std::system_error(status.error(), "waiting for the child");
    if (*status) co_return **status;
    // The pidfd turns readable when the child ends.
    auto [error] = co_await impl_->pidfd.async_wait(boost::asio::posix::descriptor_base::wait_read,
                                                    boost::asio::as_tuple(boost::asio::use_awaitable));
    if (error) throw std::system_error(std::error_code(error.value(), std::system_category()), "waiting for the child");
  }
}

Task<ExitStatus> ChildProcess::terminate(Duration grace) {
  if (impl_->status) co_return *impl_->status;
  send_signal(SIGTERM);
  if (auto status = co_await with_timeout(wait(), grace)) co_return *status;
  send_signal(SIGKILL);
  co_return co_await wait();
}

void ChildProcess::send_signal(int signal) { impl_->signal(signal); }

std::expected<EndWatch, std::error_code> ChildProcess::watch_end(const Executor& executor) const {
  const int copy = ::fcntl(impl_->pidfd.native_handle(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(last_error());
  boost::asio::posix::stream_descriptor descriptor(executor);
  boost::system::error_code assigned;
  descriptor.assign(copy, assigned);
  if (assigned) {
    ::close(copy);
    return std::unexpected(std::error_code(assigned.value(), std::system_category()));
  }
  return EndWatch(std::move(descriptor));
}

// ---- EndWatch --------------------------------------------------------------------------------

namespace {

// A pidfd reads as readable once its process has ended.
bool ended_now(int pidfd) {
  pollfd entry{pidfd, POLLIN, 0};
  int ready;
  while ((ready = ::poll(&entry, 1, 0)) < 0 && errno == EINTR) {
  }
  return ready > 0 && (entry.revents & POLLIN) != 0;
}

// The reactor watches descriptors edge-triggered: an end that came before a wait was queued
// sends no edge of its own. Looking again now and then makes such a miss cost a second.
constexpr Duration end_recheck = std::chrono::seconds(1);

}  // namespace

Task<void> EndWatch::wait() {
  for (;;) {
    if (ended_now(descriptor_.native_handle())) co_return;
    auto readable = [this]() -> Task<void> {
      auto [error] = co_await descriptor_.async_wait(boost::asio::posix::descriptor_base::wait_read,
                                                     boost::asio::as_tuple(boost::asio::use_awaitable));
      // A failing descriptor must not spin: wait out the recheck instead.
      if (error && error != boost::asio::error::operation_aborted) co_await sleep_for(end_recheck);
    };
    co_await with_timeout(readable(), end_recheck);
  }
}

std::optional<boost::asio::readable_pipe> ChildProcess::take_stdout() { return std::exchange(impl_->out, std::nullopt); }
std::optional<boost::asio::readable_pipe> ChildProcess::take_stderr() { return std::exchange(impl_->err, std::nullopt); }

// ---- Launcher --------------------------------------------------------------------------------

Launcher::Launcher() : thread_([this] { run(); }) {}

Launcher::~Launcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Launcher::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

namespace {

std::vector<std::string> command_line(const LaunchSpec& spec, int report_fd, int control_fd) {
  std::vector<std::string> words;
  if (spec.supervisor) {
    auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(spec.supervisor->grace).count();
    words = {spec.supervisor->program.string(), std::to_string(report_fd), std::to_string(control_fd),
             std::to_string(std::max<long long>(grace, 0))};
  }
  words.push_back(spec.program.string());
  words.insert(words.end(), spec.args.begin(), spec.args.end());
  return words;
}

}  // namespace

// Runs on the launcher thread.
std::expected<ChildProcess, std::error_code> Launcher::launch(const Executor& executor, const LaunchSpec& spec) {
  using SpawnResult = std::expected<ChildProcess, std::error_code>;
  // Everything that can fail comes before the fork.
  auto input = open_null(O_RDONLY);
  if (!input) return std::unexpected(input.error());
  auto out = make_output(spec.out);
  if (!out) return std::unexpected(out.error());
  auto err = make_output(spec.err);
  if (!err) return std::unexpected(err.error());
  auto exec_error = make_pipe();
  if (!exec_error) return std::unexpected(exec_error.error());
  std::optional<PipeEnds> report;
  std::optional<ControlEnds> control;
  if (spec.supervisor) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    report = std::move(*made);
    auto line = make_control();
    if (!line) return std::unexpected(line.error());
    control = std::move(*line);
  }
  for (UniqueFd* fd : {&*input, &out->child, &err->child}) {
    if (auto lifted = lift_above_standard(*fd); !lifted) return std::unexpected(lifted.error());
  }
  if (report) {
    if (auto lifted = lift_above_standard(report->write); !lifted) return std::unexpected(lifted.error());
    if (auto lifted = lift_above_standard(control->theirs); !lifted) return std::unexpected(lifted.error());
  }

  auto impl = std::make_unique<ChildProcess::Impl>(executor, spec.supervisor.has_value());
  boost::system::error_code assigned;
  if (out->ours.get() >= 0) {
    impl->out.emplace(executor);
    impl->out->assign(out->ours.get(), assigned);
    if (assigned) return std::unexpected(std::error_code(assigned.value(), std::system_category()));
    out->ours.release();
  }
  if (err->ours.get() >= 0) {
    impl->err.emplace(executor);
    impl->err->assign(err->ours.get(), assigned);
    if (assigned) return std::unexpected(std::error_code(assigned.value(), std::system_category()));
    err->ours.release();
  }

  auto words = command_line(spec, report ? report->write.get() : -1, control ? control->theirs.get() : -1);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string& path = words.front();

  ChildSetup setup{input->get(), out->child.get(), err->child.get(), report ? report->write.get() : -1,
                   control ? control->theirs.get() : -1, exec_error->write.get(), spec.supervisor ? supervisor::death_signal : SIGKILL, ::getpid(),
                   path.c_str(), argv.data()};
  pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(last_error());
  if (pid == 0) run_child(setup);

  // From here on the child exists: every failure ends and reaps it.
  int pidfd = ::pidfd_open(pid, 0);
  auto pidfd_error = last_error();
  exec_error->write.reset();
  if (report) report->write.reset();
  if (control) control->theirs.reset();
  input->reset();
  out->child.reset();
  err->child.reset();

  auto fail = [&](std::error_code error) -> SpawnResult {
    if (pidfd >= 0) {
      ::pidfd_send_signal(pidfd, spec.supervisor ? supervisor::kill_now_signal : SIGKILL, nullptr, 0);
    } else {
      // Unreaped: the pid is still this child's.
      ::kill(pid, spec.supervisor ? supervisor::kill_now_signal : SIGKILL);
    }
    reap_pid(pid);
    if (pidfd >= 0) ::close(pidfd);
    return std::unexpected(error);
  };

  if (auto failed = read_report(exec_error->read.get())) {
    reap_pid(pid);
    if (pidfd >= 0) ::close(pidfd);
    return std::unexpected(std::error_code(*failed != 0 ? *failed : EIO, std::system_category()));
  }
  if (report) {
    auto started = read_report(report->read.get());
    if (!started || *started != 0) {
      // The supervisor ends by itself once it has reported a failed exec.
      reap_pid(pid);
      if (pidfd >= 0) ::close(pidfd);
      return std::unexpected(std::error_code(started ? *started : EPIPE, std::system_category()));
    }
  }
  if (pidfd < 0) return fail(pidfd_error);
  impl->pidfd.assign(pidfd, assigned);
  if (assigned) return fail(std::error_code(assigned.value(), std::system_category()));
  pidfd = -1;  // owned by the descriptor now
  impl->pid = pid;
  if (control) impl->line = std::make_shared<SupervisorLine>(std::move(control->ours));
  return ChildProcess(std::move(impl));
}

std::expected<ChildProcess, std::error_code> Launcher::spawn(const Executor& executor, const LaunchSpec& spec) {
  std::packaged_task<std::expected<ChildProcess, std::error_code>()> job([&executor, &spec] { return launch(executor, spec); });
  auto result = job.get_future();
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back([&job] { job(); });
  }
  wake_.notify_one();
  return result.get();
}

}  // namespace vorna::runtime
