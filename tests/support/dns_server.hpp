#pragma once

// A small DNS server over UDP on loopback for the name lookup tests: A and AAAA answers from
// a table, each sent after the name's delay, names that are never answered, NXDOMAIN for the
// rest. One thread receives the queries and sends the answers when they are due, so a slow
// answer holds up no other. It counts the queries per name.

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <queue>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback.hpp"

namespace vorna::testing {

class DnsServer {
 public:
  using Clock = std::chrono::steady_clock;
  struct Record {
    std::optional<std::array<std::uint8_t, 4>> v4;   // the A answer, or none (no data)
    std::optional<std::array<std::uint8_t, 16>> v6;  // the AAAA answer, or none
    std::chrono::milliseconds delay{0};
    bool silent = false;  // queries are read and never answered
  };

  // An A answer of `address` after `delay`.
  static Record answering(const char* address, std::chrono::milliseconds delay = {}) {
    Record record;
    record.v4 = v4(address);
    record.delay = delay;
    return record;
  }

  static std::array<std::uint8_t, 4> v4(const char* text) {
    std::array<std::uint8_t, 4> bytes{};
    if (::inet_pton(AF_INET, text, bytes.data()) != 1) throw std::invalid_argument(text);
    return bytes;
  }
  static std::array<std::uint8_t, 16> v6(const char* text) {
    std::array<std::uint8_t, 16> bytes{};
    if (::inet_pton(AF_INET6, text, bytes.data()) != 1) throw std::invalid_argument(text);
    return bytes;
  }

  // Listens on 127.0.0.1:`port` (53 for a resolver that reads resolv.conf); names in lower case.
  DnsServer(std::map<std::string, Record> records, std::uint16_t port) : records_(std::move(records)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback_address(port);
    int buffer = 4 << 20;
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      int error = errno;
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("cannot bind the DNS port: " + std::to_string(error));
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
  }
  DnsServer(const DnsServer&) = delete;
  DnsServer& operator=(const DnsServer&) = delete;
  ~DnsServer() {
    std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(fd_);
    ::close(wake_);
  }

  // Queries of any type received for `name` so far.
  std::size_t queries(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(name);
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  struct Due {
    Clock::time_point at;
    sockaddr_in peer;
    std::vector<std::uint8_t> reply;
    bool operator>(const Due& other) const { return at > other.at; }
  };

  void serve() {
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
    for (;;) {
      int wait = -1;
      if (!due.empty()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(due.top().at - Clock::now()).count();
        wait = static_cast<int>(std::max<long long>(0, left));
      }
      pollfd watched[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(watched, 2, wait) < 0 && errno != EINTR) return;
      if (watched[1].revents != 0) return;
      if (watched[0].revents & POLLIN) receive(due);
      while (!due.empty() && due.top().at <= Clock::now()) {
        const auto& next = due.top();
        ::sendto(fd_, next.reply.data(), next.reply.size(), 0, reinterpret_cast<const sockaddr*>(&next.peer),
                 sizeof next.peer);
        due.pop();
      }
    }
  }

  template <class Queue>
  void receive(Queue& due) {
    for (;;) {
      std::array<std::uint8_t, 1500> packet{};
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      auto size = ::recvfrom(fd_, packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), &length);
      if (size < 0) return;
      auto answered = answer(std::vector<std::uint8_t>(packet.begin(), packet.begin() + size));
      if (answered) due.push(Due{Clock::now() + answered->second, peer, std::move(answered->first)});
    }
  }

  // The reply to one query and when to send it; none for a silent name or a malformed query.
  std::optional<std::pair<std::vector<std::uint8_t>, std::chrono::milliseconds>> answer(const std::vector<std::uint8_t>& query) {
    if (query.size() < 12 || query[4] != 0 || query[5] != 1) return std::nullopt;
    std::string name;
    std::size_t at = 12;
    while (at < query.size() && query[at] != 0) {
      std::size_t label = query[at];
      if (label > 63 || at + 1 + label >= query.size()) return std::nullopt;
      if (!name.empty()) name += '.';
      for (std::size_t i = 0; i < label; ++i) name += static_cast<char>(std::tolower(query[at + 1 + i]));
      at += 1 + label;
    }
    if (at + 5 > query.size()) return std::nullopt;
    std::uint16_t type = static_cast<std::uint16_t>(query[at + 1] << 8 | query[at + 2]);
    std::size_t question_end = at + 5;
    {
      std::lock_guard lock(mutex_);
      ++counts_[name];
    }
    auto found = records_.find(name);
    if (found != records_.end() && found->second.silent) return std::nullopt;

    std::vector<std::uint8_t> reply(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(question_end));
    reply[2] = static_cast<std::uint8_t>(0x80 | (query[2] & 0x01));  // an answer; recursion desired as asked
    reply[3] = found == records_.end() ? 0x83 : 0x80;                // recursion available; NXDOMAIN
    reply[6] = reply[7] = reply[8] = reply[9] = reply[10] = reply[11] = 0;
    auto delay = found == records_.end() ? std::chrono::milliseconds(0) : found->second.delay;
    if (found == records_.end()) return std::pair{std::move(reply), delay};

    std::vector<std::uint8_t> data;
    if (type == 1 && found->second.v4) data.assign(found->second.v4->begin(), found->second.v4->end());
    if (type == 28 && found->second.v6) data.assign(found->second.v6->begin(), found->second.v6->end());
    if (!data.empty()) {
      reply[7] = 1;
      const std::uint8_t record[] = {0xC0, 0x0C, 0, static_cast<std::uint8_t>(type), 0, 1, 0, 0, 0, 0, 0,
                                     static_cast<std::uint8_t>(data.size())};
      reply.insert(reply.end(), std::begin(record), std::end(record));
      reply.insert(reply.end(), data.begin(), data.end());
    }
    return std::pair{std::move(reply), delay};
  }

  std::map<std::string, Record> records_;
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t> counts_;
  int fd_ = -1;
  int wake_ = -1;
  std::thread thread_;
};

}  // namespace vorna::testing
