#include "lib/start_app.hpp"

#include <cstdio>

namespace vorna {

int start_app(std::span<char*> args) {
  (void)args;
  std::puts("Vorna: the window and commands are not built yet.");
  return 0;
}

}  // namespace vorna
