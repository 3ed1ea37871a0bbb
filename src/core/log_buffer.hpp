#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorna::core {

// The core's output lines, oldest first. When an append makes it hold more than max_lines,
// the oldest lines go at once so that the newest kept_lines remain.
class LogBuffer {
 public:
  static constexpr std::size_t max_lines = 2000;
  static constexpr std::size_t kept_lines = 1500;

  void append(std::string line);
  void clear() { lines_.clear(); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace vorna::core
