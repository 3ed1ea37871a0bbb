/*
 * The constructor binds and listens before it starts the accepting thread, so a test can connect
 * as soon as the object exists. Each accepted connection goes to a worker that reads the head,
 * records it, asks the handler and replies. One mutex covers the state these threads share, and
 * the destructor wakes stalled workers and joins every thread.
 */
#pragma once

// A small real HTTP/1.1 server on 127.0.0.1 for the tests: one thread per connection,
// answers each request with what the test's handler returns (optionally after a stall),
// then closes the connection. Records the request heads it saw.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorna::core::testing {

class LocalHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds stall{0};  // wait this long (or until the server stops) first
  };
  using Handler = std::function<Reply(const std::string& request_head)>;

  explicit LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 64);
    // The port was left at 0, so the kernel chose a free one; it is read back here for port() and
    // url().
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~LocalHttpServer() {
    {
      // The flag must be set before the listener is shut down: accept_loop leaves only when accept
      // fails and the flag is set.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // The acceptor goes first, since it alone adds to workers_; after this the list can be walked
    // without the lock.
    acceptor_.join();
    for (auto& worker : workers_) worker.join();
  }

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void accept_loop() {
    for (;;) {
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        continue;
      }
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, connection] { serve(connection); });
    }
  }

  void serve(int connection) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      auto n = ::recv(connection, buffer, sizeof buffer, 0);
      // A peer that closes early still gets recorded and answered, with whatever part of the head
      // arrived, possibly none.
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(head);
    }
    // Runs outside the lock and on the connection's own thread, so a handler that keeps state must
    // guard it itself.
    auto reply = handler_(head);
    if (reply.stall.count() > 0) {
      std::unique_lock lock(mutex_);
      // Waiting releases the mutex, so other connections go on. With a stall of 500 ms and a stop
      // after 20 ms, the reply goes out at about 20 ms.
      wake_.wait_for(lock, reply.stall, [this] { return stopping_; });
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: application/json\r\n" +
                           "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                           reply.body;
    ::send(connection, response.data(), response.size(), MSG_NOSIGNAL);
    ::close(connection);
  }

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // Guards stopping_, requests_ and additions to workers_.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::string> requests_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

}  // namespace vorna::core::testing
