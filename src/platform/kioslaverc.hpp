#pragma once

// KDE Plasma's proxy settings, the "Proxy Settings" group of kioslaverc, read as KIO's
// programs see them: through kreadconfig5, one run a key (it has no batch form), so the
// file's locations and its cascade stay KDE's own.

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::platform::kioslaverc {

inline constexpr std::string_view file = "kioslaverc";
inline constexpr std::string_view group = "Proxy Settings";
// What kreadconfig5 prints for a key that is not set (its --default): no real value.
inline constexpr std::string_view not_set = "\x01vorna:not-set\x01";

// kreadconfig5's arguments for one key of the group.
std::vector<std::string> read_arguments(std::string_view key);

struct Reader {
  std::filesystem::path program = "kreadconfig5";
  // Entries ("NAME=value") put before the inherited environment for its runs.
  std::vector<std::string> environment;
  std::chrono::milliseconds limit{5000};
};

// Each key's value; nothing where it is not set. The first run that fails gives its text.
using Values = std::map<std::string, std::optional<std::string>, std::less<>>;
std::expected<Values, std::string> read(const Reader& reader, std::span<const std::string_view> keys);

}  // namespace vorna::platform::kioslaverc
