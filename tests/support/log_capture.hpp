#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "log/log.hpp"

namespace vorna::testing {

// Collects the records of one log target while it lives.
class LogCapture {
 public:
  explicit LogCapture(std::string_view target)
      : logger_(log::target(target)), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    logger_->sinks().push_back(sink_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }

  std::vector<std::string> at_level(spdlog::level::level_enum level) const {
    std::vector<std::string> texts;
    for (const auto& record : sink_->last_raw())
      if (record.level == level) texts.emplace_back(record.payload.data(), record.payload.size());
    return texts;
  }
  std::vector<std::string> errors() const { return at_level(spdlog::level::err); }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace vorna::testing
