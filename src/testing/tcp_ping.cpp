#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "testing/ping.hpp"

namespace vorna::testing {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// One connect: a literal address needs no lookup (and so never waits behind another
// lookup on the resolver's thread); a name goes through the system's resolver.
runtime::Task<void> connect_once(std::string address, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  boost::system::error_code parse_error;
  auto literal = asio::ip::make_address(address, parse_error);
  if (!parse_error) {
    co_await socket.async_connect(tcp::endpoint(literal, port), asio::use_awaitable);
  } else {
    tcp::resolver resolver(executor);
    auto endpoints = co_await resolver.async_resolve(address, std::to_string(port), asio::use_awaitable);
    co_await asio::async_connect(socket, endpoints, asio::use_awaitable);
  }
  boost::system::error_code ignored;
  socket.close(ignored);
}

}  // namespace

Latency mean_latency(const std::vector<std::uint32_t>& times) {
  if (times.empty()) return std::nullopt;
  std::uint32_t sum = 0;
  for (auto time : times) sum += time;  // wraps as u32 sums do
  return static_cast<std::uint32_t>(sum / static_cast<std::uint32_t>(times.size()));
}

runtime::Task<Latency> tcp_ping(std::string address, std::uint16_t port, runtime::Duration attempt_limit) {
  if (address == model::custom_server_address && port == 0) co_return std::nullopt;
  std::vector<std::uint32_t> times;
  for (int attempt = 0; attempt < ping_attempts; ++attempt) {
    auto started = std::chrono::steady_clock::now();
    bool connected = false;
    try {
      connected = co_await runtime::with_timeout(connect_once(address, port), attempt_limit);
    } catch (const std::exception&) {
      connected = false;  // refused, unreachable, no such name: this attempt just failed
    }
    if (connected) {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      times.push_back(static_cast<std::uint32_t>(elapsed.count()));
    }
  }
  co_return mean_latency(times);
}

}  // namespace vorna::testing
