#pragma once

// Loopback listeners for the probe tests: ones that accept at once, and one whose accept
// queue is full, so that a connect to it never completes.

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback.hpp"

namespace vorna::testing {

// A listener on 127.0.0.1, or on ::1 for AF_INET6, at a port the kernel picks.
inline int loopback_listener(int backlog, std::uint16_t& port, int family = AF_INET) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_addr = in6addr_loopback;
  auto* address = family == AF_INET6 ? reinterpret_cast<sockaddr*>(&v6) : reinterpret_cast<sockaddr*>(&v4);
  socklen_t length = family == AF_INET6 ? sizeof v6 : sizeof v4;
  if (fd < 0 || ::bind(fd, address, length) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, address, &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(family == AF_INET6 ? v6.sin6_port : v4.sin_port);
  return fd;
}

// `count` listeners served by one thread that accepts every connection and closes it.
class AcceptingListeners {
 public:
  explicit AcceptingListeners(std::size_t count = 1, int family = AF_INET) {
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    for (std::size_t i = 0; i < count; ++i) {
      std::uint16_t port = 0;
      fds_.push_back(loopback_listener(4096, port, family));
      ports_.push_back(port);
    }
    thread_ = std::thread([this] { serve(); });
  }
  AcceptingListeners(const AcceptingListeners&) = delete;
  AcceptingListeners& operator=(const AcceptingListeners&) = delete;
  ~AcceptingListeners() {
    std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    for (int fd : fds_) ::close(fd);
    ::close(wake_);
  }
  const std::vector<std::uint16_t>& ports() const { return ports_; }
  std::uint16_t port() const { return ports_.front(); }

 private:
  void serve() {
    std::vector<pollfd> watched;
    for (int fd : fds_) watched.push_back({fd, POLLIN, 0});
    watched.push_back({wake_, POLLIN, 0});
    for (;;) {
      if (::poll(watched.data(), watched.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (watched.back().revents != 0) return;
      for (std::size_t i = 0; i + 1 < watched.size(); ++i) {
        if (watched[i].revents == 0) continue;
        int client = ::accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) ::close(client);
      }
    }
  }

  std::vector<int> fds_;
  std::vector<std::uint16_t> ports_;
  int wake_ = -1;
  std::thread thread_;
};

// A listener that never accepts, with its accept queue already full: the kernel drops
// further handshakes, so a connect to it neither succeeds nor fails until it gives up.
class StalledListener {
 public:
  StalledListener() {
    fd_ = loopback_listener(0, port_);
    // With a backlog of 0 the queue holds one connection; this one fills it.
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback_address(port_);
    if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("cannot fill the accept queue");
  }
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;
  ~StalledListener() {
    ::close(filler_);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace vorna::testing
