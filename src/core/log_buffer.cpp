#include "core/log_buffer.hpp"

#include <iterator>

namespace vorna::core {

void LogBuffer::append(std::string line) {
  lines_.push_back(std::move(line));
  if (lines_.size() > max_lines) {
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(lines_.size() - kept_lines));
  }
}

}  // namespace vorna::core
