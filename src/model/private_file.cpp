#include "model/private_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <chrono>
#include <cerrno>
#include <system_error>

#include "model/unique_fd.hpp"
#include "model/whole_file.hpp"

namespace vorna::model {
namespace {

namespace fs = std::filesystem;

constexpr mode_t file_mode = 0600;

// A temporary file's name: the file's own, the marker and the random letters and digits.
constexpr std::string_view temporary_marker = ".tmp-";
constexpr std::size_t suffix_length = 12;
constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

// Twelve random letters and digits; never fails (a failing random source falls back to the
// clock, and O_EXCL still guards against a name that exists).
std::string random_suffix() {
  std::array<unsigned char, suffix_length> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
    auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (auto& b : bytes) b = static_cast<unsigned char>(seed >>= 5);
  }
  std::string out;
  for (unsigned char b : bytes) out += alphabet[b % alphabet.size()];
  return out;
}

fs::path folder_of(const fs::path& file) {
  fs::path parent = file.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

std::unexpected<WriteFailure> failed(std::string_view what, const fs::path& path, int error) {
  return std::unexpected(WriteFailure{path_failure(what, path, error), error});
}

int flock_retrying(int fd, int operation) {
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

OpenFailure open_failure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return OpenFailure::absent;
    case ELOOP: return OpenFailure::link;
    default: return OpenFailure::unreadable;
  }
}

std::expected<void, WriteFailure> fsync_folder(const fs::path& dir) {
  UniqueFd fd(open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return failed("cannot open folder", dir, errno);
  if (::fsync(fd.get()) != 0) return failed("cannot sync folder", dir, errno);
  return {};
}

}  // namespace

std::string path_failure(std::string_view what, const fs::path& path, int error) {
  std::string text(what);
  text += ' ';
  text += path.string();
  text += ": ";
  text += std::generic_category().message(error);
  return text;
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

int open_retrying(const char* path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path, flags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::expected<void, WriteFailure> write_private_file(const fs::path& file, std::string_view text) {
  const fs::path folder = folder_of(file);
  fs::path temporary;
  UniqueFd fd;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    temporary = file.string() + std::string(temporary_marker) + random_suffix();
    fd = UniqueFd(open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode));
    if (!fd.valid()) {
      error = errno;
      if (error != EEXIST) break;
      continue;
    }
    // Held until the file is renamed or gone. Another run's clean-up removes only files whose
    // lock it holds: one removed between our create and our lock has no name any more, and
    // a new name is taken.
    struct stat st {};
    if (flock_retrying(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &st) != 0) {
      error = errno;
      fd.reset();
      ::unlink(temporary.c_str());
      return failed("cannot lock", temporary, error);
    }
    if (st.st_nlink == 0) fd.reset();
  }
  if (!fd.valid()) return failed("cannot create", temporary, error);

  // The lock is the open file's: a second descriptor keeps it past the close below, which
  // must come before the rename to report a failed write, until the file has its name.
  UniqueFd lock_holder(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  auto fail = [&](std::string_view what, const fs::path& path, int code) {
    fd.reset();
    ::unlink(temporary.c_str());
    return failed(what, path, code);
  };
  if (!lock_holder.valid()) return fail("cannot lock", temporary, errno);
  // The umask may have taken bits away; the file gets exactly 0600.
  if (::fchmod(fd.get(), file_mode) != 0) return fail("cannot set the mode of", temporary, errno);
  if (!write_all(fd.get(), text)) return fail("cannot write", temporary, errno);
  if (::fsync(fd.get()) != 0) return fail("cannot sync", temporary, errno);
  if (fd.close() != 0) return fail("cannot close", temporary, errno);
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail("cannot replace", file, errno);
  // The new file is in place; only its survival of a power loss is in doubt now.
  return fsync_folder(folder);
}

std::expected<OpenedFile, OpenFailure> open_private_file(const fs::path& file) {
  // O_NONBLOCK: a FIFO at the name must not wait for a writer; the check below refuses it.
  OpenedFile opened{UniqueFd(open_retrying(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)), {}};
  if (!opened.fd.valid()) return std::unexpected(open_failure(errno));
  if (::fstat(opened.fd.get(), &opened.info) != 0) return std::unexpected(OpenFailure::unreadable);
  if (S_ISDIR(opened.info.st_mode)) return std::unexpected(OpenFailure::directory);
  if (!S_ISREG(opened.info.st_mode)) return std::unexpected(OpenFailure::not_regular);
  return opened;
}

std::expected<PrivateText, OpenFailure> read_private_file(const fs::path& file, std::size_t limit) {
  auto opened = open_private_file(file);
  if (!opened) return std::unexpected(opened.error());
  // The size is only a hint (a sparse file may claim far more than it holds): the room
  // reserved never exceeds the limit, and reading stops there.
  if (static_cast<std::uint64_t>(opened->info.st_size) > limit) return std::unexpected(OpenFailure::too_large);
  const auto size = static_cast<std::size_t>(opened->info.st_size);
  PrivateText read{{}, opened->info};
  read.text.reserve(size + 1);
  switch (read_whole_file(opened->fd.get(), read.text, size, limit)) {
    case ReadResult::complete: return read;
    case ReadResult::failed: return std::unexpected(OpenFailure::unreadable);
    case ReadResult::too_large: return std::unexpected(OpenFailure::too_large);
  }
  return std::unexpected(OpenFailure::unreadable);
}

std::optional<std::string_view> temporary_base(std::string_view name) {
  if (name.size() <= temporary_marker.size() + suffix_length) return std::nullopt;
  const std::string_view suffix = name.substr(name.size() - suffix_length);
  if (suffix.find_first_not_of(alphabet) != std::string_view::npos) return std::nullopt;
  name.remove_suffix(suffix_length);
  if (!name.ends_with(temporary_marker)) return std::nullopt;
  name.remove_suffix(temporary_marker.size());
  return name;
}

std::vector<std::string> remove_left_temporaries(const fs::path& dir,
                                                 const std::function<bool(std::string_view base)>& ours) {
  std::vector<std::string> removed;
  UniqueFd folder(open_retrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return removed;
  // The listing works on a descriptor of its own; the one above stays for the removals.
  UniqueFd copy(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) return removed;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(copy.get()), ::closedir);
  if (!listing) return removed;
  (void)copy.release();  // the listing owns it now
  const uid_t self = ::geteuid();
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    const auto base = temporary_base(name);
    if (!base || !ours(*base)) continue;
    const std::string name_text(name);
    UniqueFd fd(::openat(folder.get(), name_text.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    if (!fd.valid() || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != self) continue;
    // A write in progress holds its lock until its rename.
    if (flock_retrying(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // Only the very file locked: the name may have been taken over since it was opened.
    struct stat named {};
    if (::fstatat(folder.get(), name_text.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino)
      continue;
    if (::unlinkat(folder.get(), name_text.c_str(), 0) == 0) removed.push_back(name_text);
  }
  return removed;
}

}  // namespace vorna::model
