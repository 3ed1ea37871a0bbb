#include "log/log.hpp"

#include <string>

#include <spdlog/spdlog.h>

namespace vorna::log {

std::shared_ptr<spdlog::logger> target(std::string_view module_path) {
  std::string name(module_path);
  if (auto existing = spdlog::get(name)) return existing;
  auto base = spdlog::default_logger();
  auto logger = base->clone(name);
  try {
    spdlog::register_logger(logger);
  } catch (const spdlog::spdlog_ex&) {
    // Another thread registered the same target first.
    if (auto existing = spdlog::get(name)) return existing;
  }
  return logger;
}

}  // namespace vorna::log
