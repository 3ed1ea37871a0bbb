#pragma once

// The folder the program's own files (bundled cores) are looked up in.

#include <filesystem>
#include <optional>
#include <string>

namespace vorna::shell {

// The installed layout keeps them in `<bin>/../lib/vorna`; a build tree or an unpacked
// archive beside the executable. Without the executable's folder, the working folder ".".
std::filesystem::path resolve_resource_dir(const std::optional<std::filesystem::path>& program_dir);

// The path in double quotes with backslashes and quotes escaped, as the start-up log shows it.
std::string debug_form(const std::filesystem::path& path);

}  // namespace vorna::shell
