#include "runtime/tcp.hpp"

#include <cerrno>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vorna::runtime {

namespace {

Task<std::error_code> connect_and_close(std::uint16_t port) {
  boost::asio::ip::tcp::socket socket(co_await boost::asio::this_coro::executor);
  boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
  auto [error] = co_await socket.async_connect(endpoint, boost::asio::as_tuple(boost::asio::use_awaitable));
  boost::system::error_code ignored;
  socket.close(ignored);
  co_return std::error_code(error);
}

}  // namespace

Task<std::error_code> probe_loopback_port(std::uint16_t port, Duration limit) {
  auto result = co_await with_timeout(connect_and_close(port), limit);
  if (!result) co_return std::make_error_code(std::errc::timed_out);
  co_return *result;
}

std::expected<void, std::error_code> loopback_port_free(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  int one = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int result = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (result == 0) result = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int error = errno;
  ::close(fd);
  if (result != 0) return std::unexpected(std::error_code(error, std::system_category()));
  return {};
}

}  // namespace vorna::runtime
