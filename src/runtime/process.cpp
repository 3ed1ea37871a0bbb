#include "runtime/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <utility>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/process/v2/posix/default_launcher.hpp>
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/process_handle.hpp>
#include <boost/process/v2/stdio.hpp>

#include "model/unique_fd.hpp"

namespace vorna::runtime {

namespace bp2 = boost::process::v2;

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

// Closes every descriptor from 3 up that is not in `keep` (the launcher's list: the standard
// three and the pipe that reports a failed exec). Boost 1.81 closes only those above the
// highest kept one (its loop over the gaps compares each entry with itself), so a descriptor
// that the program inherited without close-on-exec would reach the core. No allocation.
void close_inherited_descriptors(const std::vector<int>& keep) {
  int sorted[16];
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

// Runs in the child between fork and exec: only async-signal-safe calls.
struct DieWithParent {
  pid_t parent;

  bp2::error_code on_exec_setup(bp2::posix::default_launcher& launcher, const bp2::filesystem::path&,
                                const char* const*) {
    close_inherited_descriptors(launcher.fd_whitelist);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &default_action, nullptr);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return {errno, boost::system::system_category()};
    // The parent may have died before the request took effect.
    if (::getppid() != parent) return {ESRCH, boost::system::system_category()};
    return {};
  }
};

}  // namespace

// ---- ChildProcess ----------------------------------------------------------------------------

struct ChildProcess::Impl {
  Impl(const Executor& executor, pid_t pid) : pid(pid), handle(executor, pid) {}
  ~Impl() {
    if (status) return;
    // Kill on drop; the wait reaps it so that no zombie stays behind.
    ::kill(pid, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  }

  pid_t pid;
  bp2::basic_process_handle<Executor> handle;
  std::optional<ExitStatus> status;
  std::optional<boost::asio::readable_pipe> out;
  std::optional<boost::asio::readable_pipe> err;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)), pid_(impl_->pid) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::try_wait() {
  if (impl_->status) return impl_->status;
  int status = 0;
  pid_t result = ::waitpid(impl_->pid, &status, WNOHANG);
  if (result < 0) return std::unexpected(last_error());
  if (result == 0) return std::optional<ExitStatus>();
  impl_->status = ExitStatus{status};
  return impl_->status;
}

Task<ExitStatus> ChildProcess::wait() {
  if (impl_->status) co_return *impl_->status;
  auto [error, status] = co_await impl_->handle.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  if (error) {
    // Reaped by someone else is impossible here; report everything else to the caller.
    throw std::system_error(std::error_code(error.value(), std::system_category()), "waiting for the child");
  }
  impl_->status = ExitStatus{status};
  co_return *impl_->status;
}

Task<ExitStatus> ChildProcess::terminate(Duration grace) {
  if (impl_->status) co_return *impl_->status;
  send_signal(SIGTERM);
  if (auto status = co_await with_timeout(wait(), grace)) co_return *status;
  send_signal(SIGKILL);
  co_return co_await wait();
}

void ChildProcess::send_signal(int signal) {
  if (!impl_->status) ::kill(impl_->pid, signal);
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

std::expected<ChildProcess, std::error_code> Launcher::spawn(const Executor& executor, const LaunchSpec& spec) {
  using Result = std::expected<ChildProcess, std::error_code>;
  std::packaged_task<Result()> launch([&executor, &spec]() -> Result {
    auto input = open_null(O_RDONLY);
    if (!input) return std::unexpected(input.error());
    auto out = make_output(spec.out);
    if (!out) return std::unexpected(out.error());
    auto err = make_output(spec.err);
    if (!err) return std::unexpected(err.error());

    // The fork notifies the execution context of the executor it is given; a private one
    // that nothing else uses keeps the child clear of locks that other threads may hold.
    boost::asio::io_context fork_context;
    bp2::posix::default_launcher launcher;
    bp2::error_code error;
    auto forked = launcher(fork_context.get_executor(), error, bp2::filesystem::path(spec.program.native()),
                           spec.args, bp2::process_stdio{input->get(), out->child.get(), err->child.get()},
                           DieWithParent{::getpid()});
    if (error) return std::unexpected(std::error_code(error.value(), std::system_category()));
    pid_t pid = forked.id();
    forked.detach();

    auto impl = std::make_unique<ChildProcess::Impl>(executor, pid);
    if (out->ours.get() >= 0) impl->out.emplace(executor, out->ours.release());
    if (err->ours.get() >= 0) impl->err.emplace(executor, err->ours.release());
    return ChildProcess(std::move(impl));
  });
  auto result = launch.get_future();
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back([&launch] { launch(); });
  }
  wake_.notify_one();
  return result.get();
}

// ---- run_program -----------------------------------------------------------------------------

namespace {

Task<ExitStatus> read_all_and_wait(ChildProcess& child, boost::asio::readable_pipe& pipe, std::string& out) {
  constexpr std::size_t cap = 16 * 1024 * 1024;
  char buffer[8192];
  for (;;) {
    auto [error, n] =
        co_await pipe.async_read_some(boost::asio::buffer(buffer), boost::asio::as_tuple(boost::asio::use_awaitable));
    if (out.size() < cap) out.append(buffer, std::min(n, cap - out.size()));
    if (error == boost::asio::error::operation_aborted) throw std::system_error(error);
    if (error) break;  // end of file, or the pipe broke: the output is what we have
  }
  co_return co_await child.wait();
}

}  // namespace

Task<std::expected<ProgramOutput, std::string>> run_program(Context context, LaunchSpec spec, Duration limit) {
  spec.out = Output::pipe;
  spec.err = Output::discard;
  auto child = context.launcher->spawn(context.executor, spec);
  if (!child) co_return std::unexpected("cannot start " + spec.program.string() + ": " + child.error().message());
  auto pipe = child->take_stdout();
  ProgramOutput result;
  auto status = co_await with_timeout(read_all_and_wait(*child, *pipe, result.out), limit);
  if (!status) {
    child->send_signal(SIGKILL);
    co_await child->wait();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    co_return std::unexpected(spec.program.filename().string() + " did not finish within " + std::to_string(ms) +
                              " ms and was killed");
  }
  result.status = *status;
  co_return result;
}

}  // namespace vorna::runtime
