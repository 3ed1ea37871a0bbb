#pragma once

// The folders the program's own files (bundled cores, the page extension) are looked up in.

#include <filesystem>
#include <optional>
#include <string>

namespace vorna::shell {

// The installed layout keeps them in `<bin>/../lib/vorna`; a build tree or an unpacked
// archive beside the executable. Without the executable's folder, the working folder ".".
std::filesystem::path resolve_resource_dir(const std::optional<std::filesystem::path>& program_dir);

// The page extension's folder in the resource folder of the executable's folder, when it is
// there. Never found through the working folder or the environment: the web process runs
// the module as code of ours.
std::optional<std::filesystem::path> web_extension_dir(const std::optional<std::filesystem::path>& program_dir);

// The path in double quotes with backslashes and quotes escaped, as the start-up log shows it.
std::string debug_form(const std::filesystem::path& path);

}  // namespace vorna::shell
