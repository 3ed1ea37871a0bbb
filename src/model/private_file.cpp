#include "model/private_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <system_error>

#include "model/unique_fd.hpp"

namespace vorna::model {
namespace {

namespace fs = std::filesystem;

constexpr mode_t file_mode = 0600;

// Twelve random letters and digits; never fails (a failing random source falls back to the
// clock, and O_EXCL still guards against a name that exists).
std::string random_suffix() {
  std::array<unsigned char, 12> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
    auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (auto& b : bytes) b = static_cast<unsigned char>(seed >>= 5);
  }
  constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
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
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    temporary = file.string() + ".tmp-" + random_suffix();
    fd = UniqueFd(open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode));
    if (!fd.valid() && errno != EEXIST) break;
  }
  if (!fd.valid()) return failed("cannot create", temporary, errno);

  auto fail = [&](std::string_view what, const fs::path& path, int error) {
    fd.reset();
    ::unlink(temporary.c_str());
    return failed(what, path, error);
  };
  // The umask may have taken bits away; the file gets exactly 0600.
  if (::fchmod(fd.get(), file_mode) != 0) return fail("cannot set the mode of", temporary, errno);
  if (!write_all(fd.get(), text)) return fail("cannot write", temporary, errno);
  if (::fsync(fd.get()) != 0) return fail("cannot sync", temporary, errno);
  if (fd.close() != 0) return fail("cannot close", temporary, errno);
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail("cannot replace", file, errno);
  // The new file is in place; only its survival of a power loss is in doubt now.
  return fsync_folder(folder);
}

}  // namespace vorna::model
