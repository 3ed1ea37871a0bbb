#include "lib/resource_dir.hpp"

#include <system_error>

#include "lib/page_extension/protocol.hpp"

namespace vorna::shell {

std::filesystem::path resolve_resource_dir(const std::optional<std::filesystem::path>& program_dir) {
  if (!program_dir || program_dir->empty()) return ".";
  const std::filesystem::path installed = (*program_dir / ".." / "lib" / "vorna").lexically_normal();
  std::error_code error;
  if (std::filesystem::is_directory(installed, error)) return installed;
  return *program_dir;
}

std::optional<std::filesystem::path> web_extension_dir(const std::optional<std::filesystem::path>& program_dir) {
  if (!program_dir || !program_dir->is_absolute()) return std::nullopt;
  std::filesystem::path folder = resolve_resource_dir(program_dir) / page_extension_folder;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder;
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
