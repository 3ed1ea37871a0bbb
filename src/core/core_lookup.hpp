#pragma once

// Where the core executables are looked for, in this order: the resource folder, the folder
// of the running program, the data folder's `bin`, then the search path ($PATH). Nothing is
// cached: a core placed or removed while the program runs is seen at the next lookup.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/enums.hpp"

namespace vorna::core {

struct CoreBinaryName {
  std::string_view base_name;  // also the file name: Linux executables have no extension
};

constexpr CoreBinaryName core_binary_name(model::CoreType type) {
  return type == model::CoreType::Xray ? CoreBinaryName{"xray"} : CoreBinaryName{"sing-box"};
}

// The release pages named in the not-found message.
inline constexpr std::string_view singbox_release_page = "https://github.com/SagerNet/sing-box/releases";
inline constexpr std::string_view xray_release_page = "https://github.com/XTLS/Xray-core/releases";

// Three lines joined by line feeds: where to put the core, and where to download either one.
std::string core_not_found_message(model::CoreType type, const std::filesystem::path& data_dir);

// A folder search (the resource folder and the program's folder): the exact file name when
// anything of that name exists there; otherwise the first executable regular file, in byte
// order of the names, whose name begins with the base name. So "xray-1.8.10" is found, a
// "xray.log" or a folder "xray-old" never is, and which of two versions wins does not depend
// on the order of the directory listing. Unreadable folders and entries find nothing.
std::optional<std::filesystem::path> search_core_folder(const std::filesystem::path& folder, model::CoreType type);

// The places after the resource folder.
struct LookupPlaces {
  std::optional<std::filesystem::path> program_dir;
  std::filesystem::path data_dir;
  std::string search_path;  // $PATH form
};

std::optional<std::filesystem::path> search_other_places(const LookupPlaces& places, model::CoreType type);

}  // namespace vorna::core
