#pragma once

// The logger as start-up installs it: records to standard error, each with its level and
// its target (the module path).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/common.h>

namespace vorna::shell {

inline constexpr std::string_view log_filter_variable = "VORNA_LOG";        // a level name
inline constexpr std::string_view log_style_variable = "VORNA_LOG_STYLE";  // always, never or auto

// The level a filter asks for: trace, debug, info, warn (or warning), error, off, in any
// case. Without a filter, or with one that names no level, only errors are written.
spdlog::level::level_enum log_level_from_filter(const std::optional<std::string>& filter);

// Replaces the default logger (and with it the sinks every target clones) before any target
// exists. `lookup` reads the environment.
void install_logger(const std::function<std::optional<std::string>(std::string_view)>& lookup);

}  // namespace vorna::shell
