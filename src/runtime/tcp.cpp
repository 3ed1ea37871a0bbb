#include "runtime/tcp.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vorna::runtime {

Task<std::error_code> probe_loopback_port(std::uint16_t port) {
  boost::asio::ip::tcp::socket socket(co_await boost::asio::this_coro::executor);
  boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
  auto [error] = co_await socket.async_connect(endpoint, boost::asio::as_tuple(boost::asio::use_awaitable));
  boost::system::error_code ignored;
  socket.close(ignored);
  co_return std::error_code(error);
}

}  // namespace vorna::runtime
