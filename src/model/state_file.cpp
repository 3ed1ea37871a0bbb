#include "model/state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "json/pages.hpp"
#include "json/utf8.hpp"
#include "log/log.hpp"
#include "model/clock.hpp"
#include "model/json_forms.hpp"
#include "model/private_file.hpp"
#include "model/unique_fd.hpp"
#include "model/whole_file.hpp"

namespace vorna::model {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view log_target = "vorna::model::state_file";
constexpr mode_t folder_mode = 0700;

fs::path folder_of(const fs::path& file) {
  fs::path parent = file.parent_path();
  return parent.empty() ? fs::path(".") : parent;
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
        return std::unexpected(path_failure("cannot set the mode of folder", prefix, errno));
      continue;
    }
    int error = errno;
    struct stat st;
    if (error == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return std::unexpected(path_failure("cannot create folder", prefix, error == EEXIST ? ENOTDIR : error));
  }
  return {};
}

fs::path state_file_path(const fs::path& dir) { return dir / state_file_name; }

fs::path state_file_path() { return state_file_path(data_dir()); }

std::string state_text(const AppState& state) { return to_pretty_json(state); }

std::expected<void, std::string> secure_data_dir(const fs::path& dir, const fs::path& file) {
  const uid_t self = ::geteuid();
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};  // saves create or fail
  if (st.st_uid != self) {
    return std::unexpected("the data folder " + dir.string() + " belongs to another user (uid " +
                           std::to_string(st.st_uid) + ")");
  }
  if ((st.st_mode & 07777) != folder_mode && ::chmod(dir.c_str(), folder_mode) != 0)
    return std::unexpected(path_failure("cannot set the mode of folder", dir, errno));
  // A link at the file's name and the file it leads to must both be ours.
  for (bool follow : {false, true}) {
    if ((follow ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st)) == 0 && st.st_uid != self) {
      return std::unexpected("the state file " + file.string() + " belongs to another user (uid " +
                             std::to_string(st.st_uid) + ")");
    }
  }
  return {};
}

// The file's bytes, in the padded buffer the reader scans. Their UTF-8 is checked by the
// reader's scan on the way (a text it reads is UTF-8); a refused file is checked apart.
std::expected<json::PaddedText, LoadOutcome> read_state_text(const fs::path& file) {
  auto opened = open_private_file(file);
  if (!opened) {
    switch (opened.error()) {
      case OpenFailure::absent: return std::unexpected(LoadOutcome::absent);
      case OpenFailure::link: return std::unexpected(LoadOutcome::link);
      case OpenFailure::directory: return std::unexpected(LoadOutcome::directory);
      case OpenFailure::not_regular: return std::unexpected(LoadOutcome::not_regular);
      case OpenFailure::unreadable: return std::unexpected(LoadOutcome::unreadable);
      case OpenFailure::too_large: return std::unexpected(LoadOutcome::too_large);
    }
    return std::unexpected(LoadOutcome::unreadable);
  }
  const struct stat& st = opened->info;
  const UniqueFd& fd = opened->fd;

  // The size is only a hint (a sparse file may claim 64 GiB): the room reserved never exceeds
  // the cap, and reading stops at it.
  if (static_cast<std::uint64_t>(st.st_size) > max_state_file_bytes) return std::unexpected(LoadOutcome::too_large);
  // One byte more than the size, so that reaching the end needs no second buffer; room for
  // the padding, so that handing the text on needs no copy.
  const auto size = static_cast<std::size_t>(st.st_size);
  std::string text;
  text.reserve(size + 1 + json::PaddedText::padding);
  json::prefer_huge_pages(text.data(), text.capacity());
  switch (read_whole_file(fd.get(), text, size, max_state_file_bytes)) {
    case ReadResult::complete: break;
    case ReadResult::failed: return std::unexpected(LoadOutcome::unreadable);
    case ReadResult::too_large: return std::unexpected(LoadOutcome::too_large);
  }
  return json::PaddedText(std::move(text));
}

LoadedState read_state_file(const fs::path& file) {
  auto text = read_state_text(file);
  if (!text) return LoadedState{fresh_state(), text.error()};
  // The text's pages are given back behind the reader; should it need the text again, the
  // file is read once more, and a file that can no longer be read is what the load found.
  std::optional<LoadOutcome> read_again_failed;
  auto state = from_spent_text<AppState>(*text, [&](json::PaddedText& whole) {
    auto again = read_state_text(file);
    if (!again) {
      read_again_failed = again.error();
      return false;
    }
    whole = std::move(*again);
    return true;
  });
  if (!state) {
    if (read_again_failed) return LoadedState{fresh_state(), *read_again_failed};
    // Only a text that is UTF-8 gets past the reader's scan: a refused one is checked to tell
    // which it was.
    const bool not_utf8 = !json::is_valid_utf8(text->text());
    return LoadedState{fresh_state(), not_utf8 ? LoadOutcome::not_utf8 : LoadOutcome::invalid};
  }
  return LoadedState{std::move(*state), LoadOutcome::loaded};
}

std::expected<void, std::string> write_state_file(const fs::path& file, std::string_view text) {
  if (text.size() > max_state_file_bytes) {
    return std::unexpected("the state is " + std::to_string(text.size()) + " bytes, more than the " +
                           std::to_string(max_state_file_bytes) + " a state file may hold");
  }
  // A folder that cannot be created shows up as the failure to create the temporary file.
  (void)create_data_dir(folder_of(file));
  auto written = write_private_file(file, text);
  if (!written) return std::unexpected(std::move(written.error().message));
  return {};
}

std::expected<std::optional<fs::path>, std::string> set_aside_state_file(const fs::path& file) {
  const std::string base = file.string() + ".bad-" + std::to_string(unix_seconds_now());
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    fs::path candidate = attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
    if (rename_no_replace(file, candidate)) return candidate;
    if (errno == EEXIST) continue;
    if (errno == ENOENT && !path_exists_unfollowed(file)) return std::nullopt;
    return std::unexpected(path_failure("cannot set aside", file, errno));
  }
  return std::unexpected(path_failure("cannot set aside", file, EEXIST));
}

StateFile::StateFile(fs::path file) : file_(std::move(file)) {}

AppState StateFile::load_state() {
  secure_folder();
  return read_state();
}

bool StateFile::secure_folder() {
  if (auto secured = secure_data_dir(folder_of(file_), file_); !secured) {
    refusal_ = secured.error();
    last_load_ = LoadOutcome::refused;
    set_aside_pending_ = false;
    log::target(log_target)->error("Refusing the data folder: {}; starting with a fresh state that is not saved",
                                   *refusal_);
    return false;
  }
  refusal_.reset();
  return true;
}

AppState StateFile::read_state() {
  if (refusal_) return fresh_state();
  LoadedState loaded = read_state_file(file_);
  last_load_ = loaded.outcome;
  // A folder is never moved: saves fail on it, and it holds no text of ours to keep.
  set_aside_pending_ = loaded.outcome != LoadOutcome::loaded && loaded.outcome != LoadOutcome::absent &&
                       loaded.outcome != LoadOutcome::directory;
  return std::move(loaded.state);
}

void StateFile::save_state(const AppState& state) { (void)save_text(state_text(state)); }

std::expected<void, std::string> StateFile::save_text(std::string_view text) {
  auto logger = log::target(log_target);
  auto failed = [&](std::string reason) -> std::expected<void, std::string> {
    logger->error("Failed to save state: {}", reason);
    return std::unexpected(std::move(reason));
  };
  if (refusal_) return failed(*refusal_);
  if (set_aside_pending_) {
    auto moved = set_aside_state_file(file_);
    // Saving now would overwrite the file that could not be read.
    if (!moved) return failed(std::move(moved.error()));
    set_aside_pending_ = false;
    if (*moved) logger->warn("Set aside the unreadable state file as {}", (*moved)->string());
  }
  if (auto written = write_state_file(file_, text); !written) return failed(std::move(written.error()));
  return {};
}

}  // namespace vorna::model
