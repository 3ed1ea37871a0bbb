#pragma once

// Executables on this machine: the running program's own path and the search path.

#include <filesystem>
#include <optional>
#include <string_view>

namespace vorna::platform {

// The path of the running program (/proc/self/exe), or nothing when it cannot be read.
std::optional<std::filesystem::path> program_path();

// The folder of the running program, or nothing.
std::optional<std::filesystem::path> program_dir();

// A regular file (links followed) that this user may execute.
bool is_executable_file(const std::filesystem::path& path);

// The first `<entry>/<name>` that is an executable regular file, for the entries of a
// search path in the $PATH form (colon-separated). Empty and relative entries are skipped:
// a relative entry would make the result depend on the current folder.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view search_path);

// The value of $PATH, or the empty text.
std::string_view search_path_variable();

}  // namespace vorna::platform
