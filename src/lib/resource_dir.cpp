#include "lib/resource_dir.hpp"

#include <system_error>

namespace vorna::shell {

std::filesystem::path resolve_resource_dir(const std::optional<std::filesystem::path>& program_dir) {
  if (!program_dir || program_dir->empty()) return ".";
  const std::filesystem::path installed = (*program_dir / ".." / "lib" / "vorna").lexically_normal();
  std::error_code error;
  if (std::filesystem::is_directory(installed, error)) return installed;
  return *program_dir;
}

std::string debug_form(const std::filesystem::path& path) {
  std::string out = "\"";
  for (const char c : path.string()) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace vorna::shell
