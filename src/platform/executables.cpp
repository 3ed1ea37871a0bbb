#include "platform/executables.hpp"

#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace vorna::platform {

std::optional<std::filesystem::path> program_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> program_dir() {
  auto path = program_path();
  if (!path || !path->has_parent_path()) return std::nullopt;
  return path->parent_path();
}

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view search_path) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  while (true) {
    auto colon = search_path.find(':');
    auto entry = search_path.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      auto candidate = std::filesystem::path(entry) / name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    search_path.remove_prefix(colon + 1);
  }
}

std::string_view search_path_variable() {
  const char* value = std::getenv("PATH");
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace vorna::platform
