#include "probes/name_lookup.hpp"

#include <ares.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace vorna::probes {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Strand = asio::strand<runtime::Executor>;

// One lookup on a c-ares channel of its own: the channel reads the system's configuration
// afresh (nothing is cached between probes), and destroying it at the deadline cancels the
// queries still out and closes their sockets. Everything runs on one strand, as a channel
// must not be used from two threads at once; c-ares tells which of its sockets to watch
// (the socket state callback) and the runtime's reactor watches them.
class Lookup : public std::enable_shared_from_this<Lookup> {
 public:
  explicit Lookup(Strand strand) : strand_(strand), wake_(strand) {}
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
  ~Lookup() { close(); }

  runtime::Task<std::vector<tcp::endpoint>> run(const std::string& host, std::uint16_t port,
                                                Clock::time_point deadline) {
    port_ = port;
    ares_options options{};
    options.sock_state_cb = &Lookup::on_socket_state;
    options.sock_state_cb_data = this;
    if (ares_init_options(&channel_, &options, ARES_OPT_SOCK_STATE_CB) != ARES_SUCCESS) {
      channel_ = nullptr;
      co_return std::vector<tcp::endpoint>{};
    }
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ares_getaddrinfo(channel_, host.c_str(), nullptr, &hints, &Lookup::on_answer, this);
    while (!answered_ && Clock::now() < deadline) {
      auto wake_at = deadline;
      timeval next{};
      if (ares_timeout(channel_, nullptr, &next) != nullptr)
        wake_at = std::min(deadline, Clock::now() + std::chrono::seconds(next.tv_sec) + std::chrono::microseconds(next.tv_usec));
      wake_.expires_at(wake_at);
      auto [error] = co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
      if (!error && channel_ != nullptr) ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    }
    close();
    co_return std::move(endpoints_);
  }

 private:
  struct Watch {
    asio::posix::stream_descriptor descriptor;
    std::uint64_t generation = 0;
    bool want_read = false;
    bool want_write = false;
    bool reading = false;
    bool writing = false;
  };

  // C callbacks: nothing may leave them by an exception.
  static void on_socket_state(void* data, ares_socket_t fd, int readable, int writable) noexcept {
    try {
      static_cast<Lookup*>(data)->watch(fd, readable != 0, writable != 0);
    } catch (const std::exception&) {
      // Left unwatched: the lookup just ends at its deadline.
    }
  }

  static void on_answer(void* data, int status, int /*timeouts*/, ares_addrinfo* result) noexcept {
    auto& self = *static_cast<Lookup*>(data);
    self.answered_ = true;
    try {
      if (status == ARES_SUCCESS && result != nullptr) self.take(*result);
    } catch (const std::exception&) {
      self.endpoints_.clear();
    }
    if (result != nullptr) ares_freeaddrinfo(result);
    self.wake();
  }

  // Lets the waiting loop look again: the answer came, or c-ares' next timeout moved.
  void wake() noexcept {
    try {
      wake_.cancel();
    } catch (const std::exception&) {
      // The loop still wakes at its deadline.
    }
  }

  void take(const ares_addrinfo& result) {
    for (const auto* node = result.nodes; node != nullptr; node = node->ai_next) {
      if (node->ai_family == AF_INET && node->ai_addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in address{};
        std::memcpy(&address, node->ai_addr, sizeof address);
        endpoints_.emplace_back(asio::ip::address_v4(ntohl(address.sin_addr.s_addr)), port_);
      } else if (node->ai_family == AF_INET6 && node->ai_addrlen >= sizeof(sockaddr_in6)) {
        sockaddr_in6 address{};
        std::memcpy(&address, node->ai_addr, sizeof address);
        asio::ip::address_v6::bytes_type bytes;
        std::memcpy(bytes.data(), &address.sin6_addr, bytes.size());
        endpoints_.emplace_back(asio::ip::address_v6(bytes, address.sin6_scope_id), port_);
      }
    }
  }

  // c-ares calls this with both flags clear just before it closes a socket: the reactor lets
  // go of it then (its waits end as aborted), so the descriptor is closed once, by c-ares.
  void watch(ares_socket_t fd, bool readable, bool writable) {
    auto found = watches_.find(fd);
    if (!readable && !writable) {
      if (found != watches_.end()) {
        found->second.descriptor.release();
        watches_.erase(found);
      }
      return;
    }
    if (found == watches_.end())
      found = watches_.try_emplace(fd, Watch{asio::posix::stream_descriptor(strand_, fd), ++generations_}).first;
    found->second.want_read = readable;
    found->second.want_write = writable;
    arm(fd, found->second);
  }

  void arm(ares_socket_t fd, Watch& watch) {
    auto waiter = [self = shared_from_this(), fd, generation = watch.generation](bool write) {
      return asio::bind_executor(self->strand_, [self, fd, generation, write](boost::system::error_code error) {
        self->on_ready(fd, generation, write, error);
      });
    };
    if (watch.want_read && !watch.reading) {
      watch.reading = true;
      watch.descriptor.async_wait(asio::posix::descriptor_base::wait_read, waiter(false));
    }
    if (watch.want_write && !watch.writing) {
      watch.writing = true;
      watch.descriptor.async_wait(asio::posix::descriptor_base::wait_write, waiter(true));
    }
  }

  void on_ready(ares_socket_t fd, std::uint64_t generation, bool write, boost::system::error_code error) {
    auto found = watches_.find(fd);
    if (found == watches_.end() || found->second.generation != generation) return;  // closed meanwhile
    (write ? found->second.writing : found->second.reading) = false;
    if (error || channel_ == nullptr) return;
    ares_process_fd(channel_, write ? ARES_SOCKET_BAD : fd, write ? fd : ARES_SOCKET_BAD);
    // Processing may have closed the socket, or opened another under the same number.
    found = watches_.find(fd);
    if (found != watches_.end()) arm(fd, found->second);
    wake();
  }

  void close() {
    if (channel_ != nullptr) {
      // Ends what is still out: the answer callback runs with ARES_EDESTRUCTION, and every
      // socket is handed back through on_socket_state before c-ares closes it.
      ares_destroy(channel_);
      channel_ = nullptr;
    }
    for (auto& [fd, watch] : watches_) watch.descriptor.release();
    watches_.clear();
  }

  Strand strand_;
  asio::steady_timer wake_;
  ares_channel channel_ = nullptr;
  std::unordered_map<ares_socket_t, Watch> watches_;
  std::uint64_t generations_ = 0;
  std::uint16_t port_ = 0;
  bool answered_ = false;
  std::vector<tcp::endpoint> endpoints_;
};

}  // namespace

std::optional<asio::ip::address> literal_address(std::string_view text) {
  // The parsers read C strings: a NUL inside would cut the text short.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  boost::system::error_code error;
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    auto address = asio::ip::make_address_v6(std::string(text.substr(1, text.size() - 2)), error);
    if (error) return std::nullopt;
    return asio::ip::address(address);
  }
  auto address = asio::ip::make_address(std::string(text), error);
  if (error) return std::nullopt;
  return address;
}

runtime::Task<std::vector<tcp::endpoint>> look_up(std::string host, std::uint16_t port, Clock::time_point deadline) {
  if (host.empty() || host.find('\0') != std::string::npos) co_return std::vector<tcp::endpoint>{};
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto lookup = std::make_shared<Lookup>(strand);
  auto run = [lookup, host = std::move(host), port, deadline]() -> runtime::Task<std::vector<tcp::endpoint>> {
    co_return co_await lookup->run(host, port, deadline);
  };
  co_return co_await asio::co_spawn(strand, std::move(run), asio::use_awaitable);
}

}  // namespace vorna::probes
