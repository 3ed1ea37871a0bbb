#pragma once

// Loopback ports for the tests' own servers and cores.

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorna::testing {

// 127.0.0.1 at `port`.
inline sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

namespace detail {

// Whether `port` on 127.0.0.1 can be bound right now.
inline bool loopback_bindable(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address = loopback_address(port);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// A claim on `port` among the tests' processes (tests/support/webdriver.py claims the same
// way): an exclusive lock on a file named after it, held until this process ends.
inline bool claim_test_port(std::uint16_t port) {
  static std::mutex mutex;
  static std::vector<int> held;  // never closed: the claims last as long as the process
  std::error_code ignored;
  const auto folder =
      std::filesystem::temp_directory_path(ignored) / ("vorna-test-ports-" + std::to_string(::getuid()));
  std::filesystem::create_directories(folder, ignored);
  const auto file = folder / (std::to_string(port) + ".lock");
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  std::lock_guard lock(mutex);
  held.push_back(fd);
  return true;
}

}  // namespace detail

// A port on 127.0.0.1 that is free, for a server or core a test starts itself. It lies below
// the range the kernel picks from for bind(0) and connect(), so no other program can be handed
// it meanwhile, and it is claimed among the tests' processes, so no other test picks it while
// this process runs. (A port bound to 0 and closed again could be handed straight on.)
inline std::uint16_t free_loopback_port() {
  int low = 32768, high = 60999;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
  constexpr int span = 12768;  // the ports below the kernel's range that tests pick from
  const int first = std::max(1024, low - span);
  if (low - first < 1024) throw std::runtime_error("no loopback ports below the kernel's own range");
  static std::mutex mutex;
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(first, low - 1);
  for (int attempt = 0; attempt < 100000; ++attempt) {
    std::uint16_t port;
    {
      std::lock_guard lock(mutex);
      port = static_cast<std::uint16_t>(pick(random));
    }
    if (detail::claim_test_port(port) && detail::loopback_bindable(port)) return port;
  }
  throw std::runtime_error("no free loopback port");
}

// Whether something accepts connections on 127.0.0.1 at `port`.
inline bool loopback_port_open(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback_address(port);
  bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return open;
}

}  // namespace vorna::testing
