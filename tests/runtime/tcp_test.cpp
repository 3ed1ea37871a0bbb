#include "runtime/tcp.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "loopback.hpp"

namespace vorna::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A socket bound to 127.0.0.1:port (SO_REUSEADDR, as the cores set it), closed on scope end.
struct Socket {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ~Socket() { ::close(fd); }
  bool bind(std::uint16_t port, bool reuse = true) {
    int one = reuse ? 1 : 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    auto address = testing::loopback_address(port);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  bool connect(std::uint16_t port) {
    auto address = testing::loopback_address(port);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
};

TEST(TestPorts, APortHandedOutIsNoOtherProcesssAndCanBeListenedOn) {
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < 20; ++i) ports.push_back(testing::free_loopback_port());
  EXPECT_EQ(std::set<std::uint16_t>(ports.begin(), ports.end()).size(), ports.size());
  // Another process (a child has open files of its own) cannot claim any of them.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int claimed = 0;
    for (auto port : ports) claimed += testing::detail::claim_test_port(port) ? 1 : 0;
    ::_exit(claimed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "ports claimed by another process";
  Socket listener;
  ASSERT_TRUE(listener.bind(ports.front(), false));
  EXPECT_EQ(::listen(listener.fd, 8), 0);
}

TEST(LoopbackPortFree, AListenerMakesAPortBusyAndTimeWaitDoesNot) {
  auto port = testing::free_loopback_port();
  EXPECT_TRUE(loopback_port_free(port));
  EXPECT_TRUE(loopback_port_free(0));
  {
    Socket listener;
    ASSERT_TRUE(listener.bind(port));
    ASSERT_EQ(::listen(listener.fd, 8), 0);
    auto busy = loopback_port_free(port);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), std::errc::address_in_use);

    // The listener's side closes an accepted connection first: that end stays in
    // TIME_WAIT (or FIN_WAIT2) on the port after the listener is gone.
    Socket client;
    ASSERT_TRUE(client.connect(port));
    int accepted = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    ::close(accepted);
  }
  // Without SO_REUSEADDR the leftover connection blocks the port; the cores bind with it.
  Socket plain;
  EXPECT_FALSE(plain.bind(port, false));
  EXPECT_TRUE(loopback_port_free(port));
}

TEST(ProbeLoopbackPort, OpenClosedAndAFullAcceptQueue) {
  Runtime runtime;
  auto port = testing::free_loopback_port();
  EXPECT_EQ(runtime.block_on(probe_loopback_port(port, 5s)), std::errc::connection_refused);

  Socket listener;
  ASSERT_TRUE(listener.bind(port));
  ASSERT_EQ(::listen(listener.fd, 0), 0);
  EXPECT_FALSE(runtime.block_on(probe_loopback_port(port, 5s)));

  // The probe above left its connection in the queue, which holds one: wait until the
  // kernel has put it there, then the next connect hangs instead of failing.
  for (;;) {
    tcp_info info{};
    socklen_t length = sizeof info;
    ASSERT_EQ(::getsockopt(listener.fd, IPPROTO_TCP, TCP_INFO, &info, &length), 0);
    if (info.tcpi_unacked >= 1) break;  // for a listener: the length of its accept queue
    std::this_thread::yield();
  }
  auto began = Clock::now();
  EXPECT_EQ(runtime.block_on(probe_loopback_port(port, 200ms)), std::errc::timed_out);
  EXPECT_LT(Clock::now() - began, 30s);
}

}  // namespace
}  // namespace vorna::runtime
