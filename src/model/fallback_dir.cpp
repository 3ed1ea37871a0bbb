#include "model/fallback_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "model/private_file.hpp"

namespace vorna::model {

namespace fs = std::filesystem;

namespace {

bool own_folder(const fs::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// An existing folder must be ours and not a link; a missing one is made 0700.
std::expected<fs::path, std::string> make_private(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(path_failure("cannot create folder", dir, errno));
  if (!own_folder(dir)) return std::unexpected("the folder " + dir.string() + " is not ours");
  if (::chmod(dir.c_str(), 0700) != 0) return std::unexpected(path_failure("cannot set the mode of folder", dir, errno));
  return dir;
}

}  // namespace

std::expected<fs::path, std::string> fallback_dir(const EnvironmentLookup& environment) {
  if (auto runtime_dir = environment("XDG_RUNTIME_DIR"); runtime_dir && fs::path(*runtime_dir).is_absolute() &&
                                                         own_folder(*runtime_dir)) {
    if (auto made = make_private(fs::path(*runtime_dir) / "vorna")) return made;
  }
  std::error_code error;
  fs::path temporary = fs::temp_directory_path(error);
  if (error || !temporary.is_absolute()) temporary = "/tmp";
  std::string pattern = (temporary / "vorna-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(path_failure("cannot create folder", pattern, errno));
  return fs::path(pattern);
}

}  // namespace vorna::model
