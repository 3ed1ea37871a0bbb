#include "lib/panic.hpp"

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "runtime/panic_hook.hpp"

namespace vorna::shell {

void panic(const std::string& message) { throw Panic(message); }

void install_panic_hook(std::function<void()> hook) {
  runtime::set_panic_hook(std::move(hook));
  std::set_terminate([] {
    std::string message = "terminate called without an active exception";
    if (std::current_exception()) message = current_exception_message();
    die_of_panic("unknown", message);
  });
}

void run_panic_hook() noexcept { runtime::run_panic_hook(); }

void die_of_panic(std::string_view thread, std::string_view message) noexcept {
  run_panic_hook();
  std::fprintf(stderr, "thread '%.*s' panicked: %.*s\n", static_cast<int>(thread.size()), thread.data(),
               static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  _exit(101);
}

std::string current_exception_message() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace vorna::shell
