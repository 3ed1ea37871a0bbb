#include "core/core_lookup.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/executables.hpp"

namespace vorna::core {

namespace fs = std::filesystem;

namespace {

bool entry_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

std::string core_not_found_message(model::CoreType type, const fs::path& data_dir) {
  std::string message = "Core binary '";
  message += core_binary_name(type).base_name;
  message += "' not found. Place it next to vorna, in ";
  message += (data_dir / "bin").string();
  message += " or in PATH.\nDownload: sing-box \xE2\x86\x92 ";
  message += singbox_release_page;
  message += "\nDownload: xray \xE2\x86\x92 ";
  message += xray_release_page;
  return message;
}

std::optional<fs::path> search_core_folder(const fs::path& folder, model::CoreType type) {
  auto base = core_binary_name(type).base_name;
  auto exact = folder / base;
  if (entry_exists(exact)) return exact;

  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<std::string> candidates;
  for (fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    auto name = it->path().filename().string();
    if (name.starts_with(base)) candidates.push_back(std::move(name));
  }
  std::sort(candidates.begin(), candidates.end());
  for (const auto& name : candidates) {
    auto path = folder / name;
    if (platform::is_executable_file(path)) return path;
  }
  return std::nullopt;
}

std::optional<fs::path> search_other_places(const LookupPlaces& places, model::CoreType type) {
  if (places.program_dir) {
    if (auto found = search_core_folder(*places.program_dir, type)) return found;
  }
  auto base = core_binary_name(type).base_name;
  auto in_bin = places.data_dir / "bin" / base;
  if (entry_exists(in_bin)) return in_bin;
  return platform::find_on_search_path(base, places.search_path);
}

}  // namespace vorna::core
