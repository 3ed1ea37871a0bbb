#pragma once

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace vorna::log {

// The logger of one module path ("vorna::core::manager", ...). Every record carries the
// module path as its logger name; all targets share the sinks and level of the default
// logger, which start-up configures from the environment.
std::shared_ptr<spdlog::logger> target(std::string_view module_path);

}  // namespace vorna::log
