#include "lib/logging.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/spdlog.h>

namespace vorna::shell {
namespace {

constexpr std::array<std::pair<std::string_view, spdlog::level::level_enum>, 7> level_names{{
    {"trace", spdlog::level::trace},
    {"debug", spdlog::level::debug},
    {"info", spdlog::level::info},
    {"warn", spdlog::level::warn},
    {"warning", spdlog::level::warn},
    {"error", spdlog::level::err},
    {"off", spdlog::level::off},
}};

spdlog::color_mode color_mode(const std::optional<std::string>& style) {
  if (style == "always") return spdlog::color_mode::always;
  if (style == "never") return spdlog::color_mode::never;
  return spdlog::color_mode::automatic;
}

}  // namespace

spdlog::level::level_enum log_level_from_filter(const std::optional<std::string>& filter) {
  if (!filter) return spdlog::level::err;
  std::string name = *filter;
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [text, level] : level_names)
    if (name == text) return level;
  return spdlog::level::err;
}

void install_logger(const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  auto sink = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(color_mode(lookup(log_style_variable)));
  auto logger = std::make_shared<spdlog::logger>("", std::move(sink));
  logger->set_pattern("[%Y-%m-%dT%H:%M:%S.%e %^%l%$ %n] %v");
  logger->set_level(log_level_from_filter(lookup(log_filter_variable)));
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(std::move(logger));
}

}  // namespace vorna::shell
