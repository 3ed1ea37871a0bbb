#include "model/state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "json/utf8.hpp"
#include "log/log.hpp"
#include "model/clock.hpp"
#include "model/json_forms.hpp"

namespace vorna::model {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view log_target = "vorna::model::state_file";
constexpr mode_t folder_mode = 0700;
constexpr mode_t file_mode = 0600;

std::string errno_text(int error) { return std::generic_category().message(error); }

std::string failure(std::string_view what, const fs::path& path, int error) {
  std::string text(what);
  text += ' ';
  text += path.string();
  text += ": ";
  text += errno_text(error);
  return text;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now so that a failing close can be reported (it may carry a write error).
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads to the end; false with errno set on a read error.
bool read_all(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::expected<void, std::string> fsync_folder(const fs::path& dir) {
  FileDescriptor fd(open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(failure("cannot open folder", dir, errno));
  if (::fsync(fd.get()) != 0) return std::unexpected(failure("cannot sync folder", dir, errno));
  return {};
}

fs::path folder_of(const fs::path& file) {
  fs::path parent = file.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Replacing a symbolic link would cut it off from the file it points to; writing next to
// that file keeps the link.
fs::path write_target(const fs::path& file) {
  std::error_code error;
  if (!fs::is_symlink(file, error)) return file;
  fs::path target = fs::canonical(file, error);
  if (error || !fs::is_regular_file(target, error) || error) return file;
  return target;
}

bool path_exists_unfollowed(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Renames without replacing an existing file. errno EEXIST when `to` is taken.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: check first, then rename.
  if (path_exists_unfollowed(to)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

fs::path data_dir(const EnvironmentLookup& environment) {
  auto absolute = [&](std::string_view name) -> std::optional<fs::path> {
    auto value = environment(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return fs::path(*value);
  };
  if (auto config_home = absolute("XDG_CONFIG_HOME")) return *config_home / "vorna";
  if (auto home = absolute("HOME")) return *home / ".config" / "vorna";
  return fs::path(".") / "vorna";
}

fs::path data_dir() { return data_dir(process_environment()); }

std::expected<void, std::string> create_data_dir(const fs::path& dir) {
  fs::path prefix;
  for (const fs::path& part : dir) {
    prefix /= part;
    if (part == "/" || part.empty()) continue;
    if (::mkdir(prefix.c_str(), folder_mode) == 0) {
      // The umask may have taken bits away; a folder of ours gets exactly 0700.
      if (::chmod(prefix.c_str(), folder_mode) != 0)
        return std::unexpected(failure("cannot set the mode of folder", prefix, errno));
      continue;
    }
    int error = errno;
    struct stat st;
    if (error == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return std::unexpected(failure("cannot create folder", prefix, error == EEXIST ? ENOTDIR : error));
  }
  return {};
}

fs::path state_file_path(const fs::path& dir) { return dir / "state.json"; }

fs::path state_file_path() { return state_file_path(data_dir()); }

std::string state_text(const AppState& state) { return to_pretty_json(state); }

LoadedState read_state_file(const fs::path& file) {
  auto fresh = [](LoadOutcome outcome) { return LoadedState{fresh_state(), outcome}; };

  struct stat st;
  if (::stat(file.c_str(), &st) != 0)
    return fresh(errno == ENOENT || errno == ENOTDIR ? LoadOutcome::absent : LoadOutcome::unreadable);
  if (S_ISDIR(st.st_mode)) return fresh(LoadOutcome::directory);
  if (!S_ISREG(st.st_mode)) return fresh(LoadOutcome::not_regular);

  // O_NONBLOCK: should a FIFO take the file's place after the check, opening it must not
  // wait for a writer; the check on the open descriptor then refuses it.
  FileDescriptor fd(open_retrying(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return fresh(LoadOutcome::unreadable);
  if (::fstat(fd.get(), &st) != 0) return fresh(LoadOutcome::unreadable);
  if (!S_ISREG(st.st_mode)) return fresh(LoadOutcome::not_regular);

  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  if (!read_all(fd.get(), text)) return fresh(LoadOutcome::unreadable);
  if (!json::is_valid_utf8(text)) return fresh(LoadOutcome::not_utf8);

  auto state = from_json_text<AppState>(text);
  if (!state) return fresh(LoadOutcome::invalid);
  return LoadedState{std::move(*state), LoadOutcome::loaded};
}

std::expected<void, std::string> write_state_file(const fs::path& file, std::string_view text) {
  // A folder that cannot be created shows up as the failure to create the temporary file.
  (void)create_data_dir(folder_of(file));

  const fs::path target = write_target(file);
  const fs::path folder = folder_of(target);
  const fs::path temporary = target.string() + ".tmp";

  // A temporary file left by a crash is stale: start afresh, and never follow a link there.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM)
    return std::unexpected(failure("cannot remove", temporary, errno));
  FileDescriptor fd(open_retrying(temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode));
  if (!fd.valid()) return std::unexpected(failure("cannot create", temporary, errno));

  auto fail = [&](std::string_view what, const fs::path& path, int error) {
    std::string message = failure(what, path, error);
    fd.close();
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(message));
  };
  if (::fchmod(fd.get(), file_mode) != 0) return fail("cannot set the mode of", temporary, errno);
  if (!write_all(fd.get(), text)) return fail("cannot write", temporary, errno);
  if (::fsync(fd.get()) != 0) return fail("cannot sync", temporary, errno);
  if (fd.close() != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(failure("cannot close", temporary, error));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(failure("cannot replace", target, error));
  }
  // The new file is in place; only its survival of a power loss is in doubt now.
  return fsync_folder(folder);
}

std::expected<std::optional<fs::path>, std::string> set_aside_state_file(const fs::path& file) {
  const std::string base = file.string() + ".bad-" + std::to_string(unix_seconds_now());
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    fs::path candidate = attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
    if (rename_no_replace(file, candidate)) return candidate;
    if (errno == EEXIST) continue;
    if (errno == ENOENT && !path_exists_unfollowed(file)) return std::nullopt;
    return std::unexpected(failure("cannot set aside", file, errno));
  }
  return std::unexpected(failure("cannot set aside", file, EEXIST));
}

StateFile::StateFile(fs::path file) : file_(std::move(file)) {}

AppState StateFile::load_state() {
  LoadedState loaded = read_state_file(file_);
  last_load_ = loaded.outcome;
  // A folder is never moved: saves fail on it, and it holds no text of ours to keep.
  set_aside_pending_ = loaded.outcome != LoadOutcome::loaded && loaded.outcome != LoadOutcome::absent &&
                       loaded.outcome != LoadOutcome::directory;
  return std::move(loaded.state);
}

void StateFile::save_state(const AppState& state) {
  auto logger = log::target(log_target);
  if (set_aside_pending_) {
    auto moved = set_aside_state_file(file_);
    if (!moved) {
      // Saving now would overwrite the file that could not be read.
      logger->error("Failed to save state: {}", moved.error());
      return;
    }
    set_aside_pending_ = false;
    if (*moved) logger->warn("Set aside the unreadable state file as {}", (*moved)->string());
  }
  if (auto written = write_state_file(file_, state_text(state)); !written)
    logger->error("Failed to save state: {}", written.error());
}

}  // namespace vorna::model
