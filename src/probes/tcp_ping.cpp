#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "probes/name_lookup.hpp"
#include "probes/ping.hpp"

namespace vorna::probes {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Tries the addresses in order until one accepts, then closes the connection at once.
runtime::Task<void> connect_any(std::vector<tcp::endpoint> endpoints) {
  tcp::socket socket(co_await asio::this_coro::executor);
  co_await asio::async_connect(socket, endpoints, asio::use_awaitable);
  boost::system::error_code ignored;
  socket.close(ignored);
}

// One attempt, everything before `deadline`: a literal address is used as it stands; a name
// is looked up first, and what is left of the limit goes to the connect.
runtime::Task<bool> attempt(const std::string& address, std::uint16_t port, Clock::time_point deadline) {
  std::vector<tcp::endpoint> endpoints;
  if (auto literal = literal_address(address)) {
    endpoints.emplace_back(*literal, port);
  } else {
    endpoints = co_await look_up(address, port, deadline);
  }
  auto left = deadline - Clock::now();
  if (endpoints.empty() || left <= Clock::duration::zero()) co_return false;
  co_return co_await runtime::with_timeout(connect_any(std::move(endpoints)), left);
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
  for (int i = 0; i < ping_attempts; ++i) {
    auto started = Clock::now();
    bool connected = false;
    try {
      connected = co_await attempt(address, port, started + attempt_limit);
    } catch (const std::exception&) {
      connected = false;  // refused or unreachable: this attempt just failed
    }
    if (connected) {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
      times.push_back(static_cast<std::uint32_t>(elapsed.count()));
    }
  }
  co_return mean_latency(times);
}

}  // namespace vorna::probes
