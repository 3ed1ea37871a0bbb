#include "platform/plain_run.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/executables.hpp"

extern char** environ;

namespace vorna::platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string system_error_text(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

std::vector<std::string> run_environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> entries = overrides;
  std::unordered_set<std::string_view> names;
  for (const auto& entry : overrides) names.insert(std::string_view(entry).substr(0, entry.find('=')));
  for (char** item = environ; item != nullptr && *item != nullptr; ++item) {
    std::string_view entry(*item);
    if (!names.contains(entry.substr(0, entry.find('=')))) entries.emplace_back(entry);
  }
  return entries;
}

std::optional<std::filesystem::path> resolve_program(const std::filesystem::path& program) {
  if (program.is_absolute()) return program;
  return find_on_search_path(program.string(), search_path_variable());
}

namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<PlainRunResult, std::string> plain_run(const PlainRunSpec& spec) {
  const std::string name = spec.program.string();
  auto found = resolve_program(spec.program);
  if (!found) return std::unexpected(name + " could not be started: not found on the search path");
  const std::filesystem::path program = *found;

  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(system_error_text("pipe", errno));
  Descriptor read_end(pipe_ends[0]);
  Descriptor write_end(pipe_ends[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Signals we block or ignore (a runtime may) must not reach the child that way.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_texts{name};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  auto env_texts = run_environment(spec.environment);
  auto argv = pointers(argv_texts);
  auto envp = pointers(env_texts);

  pid_t pid = -1;
  int spawn_error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  write_end.reset();
  if (spawn_error != 0) return std::unexpected(name + " could not be started: " + std::strerror(spawn_error));

  // glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage, so call it directly.
  Descriptor process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (process.get() < 0) {
    int error = errno;
    kill_and_reap(pid);
    return std::unexpected(system_error_text("pidfd_open", error));
  }

  PlainRunResult result;
  const auto deadline = std::chrono::steady_clock::now() + spec.limit;
  bool output_open = true;
  bool ended = false;
  while (!ended || output_open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill_and_reap(pid);
      return std::unexpected(name + " did not finish within " + std::to_string(spec.limit.count()) + " ms");
    }
    pollfd watched[2] = {{process.get(), POLLIN, 0}, {output_open ? read_end.get() : -1, POLLIN, 0}};
    int ready = ::poll(watched, 2, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      kill_and_reap(pid);
      return std::unexpected(system_error_text("poll", error));
    }
    if (watched[1].revents != 0) {
      char buffer[4096];
      ssize_t count = ::read(read_end.get(), buffer, sizeof buffer);
      if (count > 0) {
        // A program that floods its output is cut off rather than followed.
        if (result.out.size() < (1u << 20)) result.out.append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        output_open = false;
      }
    }
    if (watched[0].revents != 0) ended = true;
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(system_error_text("waitpid", errno));
  }
  if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.exit_code = WTERMSIG(status);
  } else {
    result.exit_code = WEXITSTATUS(status);
  }
  return result;
}

}  // namespace vorna::platform
