#pragma once

#include <cstdint>
#include <string>

#include "runtime/process.hpp"

namespace vorna::core {

// "exit code: " and the code: in decimal, or "0x" and eight lower-case hexadecimal digits
// when bit 31 is set (the form of a crash code on systems with 32-bit exit codes).
std::string exit_code_text(std::uint32_t code);

// The exit status of a core as the user sees it: exit_code_text for an exit, otherwise
// "signal: 11 (SIGSEGV)" for a core ended by a signal.
std::string exit_status_text(const runtime::ExitStatus& status);

}  // namespace vorna::core
