#include "core/exit_text.hpp"

#include <cstdio>

namespace vorna::core {

std::string exit_code_text(std::uint32_t code) {
  if ((code & 0x80000000u) != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", code);
    return std::string("exit code: ") + hex;
  }
  return "exit code: " + std::to_string(code);
}

std::string exit_status_text(const runtime::ExitStatus& status) {
  if (status.exited()) return exit_code_text(static_cast<std::uint32_t>(status.code()));
  return status.describe();
}

}  // namespace vorna::core
