// The program whose set-up waits, once the state is read, until the test lets it go: for the
// process tests only (never installed). VORNA_TEST_SETUP_GATE names a FIFO; the read thread
// opens it and reads it to its end before the set-up goes on, so the page is loaded and
// sending commands while the set-up is provably not done. The text "panic" makes the read
// thread panic instead. Without the variable it is the program itself.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <span>
#include <string>

#include "lib/panic.hpp"
#include "lib/start_app.hpp"

namespace {

// The FIFO's whole text; opening it waits for the test to open its end for writing.
std::string read_gate(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) vorna::shell::panic(std::string("cannot open the set-up gate ") + path);
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got > 0)
      text.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR)
      break;
  }
  ::close(fd);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  vorna::StartHooks hooks;
  if (const char* gate = std::getenv("VORNA_TEST_SETUP_GATE")) {
    hooks.state_read = [gate] {
      if (read_gate(gate) == "panic") vorna::shell::panic("the state's read panicked on purpose");
    };
  }
  return vorna::start_app(std::span<char*>(argv, static_cast<std::size_t>(argc)), std::move(hooks));
}
