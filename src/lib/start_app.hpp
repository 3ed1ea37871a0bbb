#pragma once

#include <span>

namespace vorna {

// Runs the whole program and returns its exit status.
int start_app(std::span<char*> args);

}  // namespace vorna
