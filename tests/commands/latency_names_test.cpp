// The latency commands over servers named by host names, as subscriptions name them. Runs
// inside the loopback guard: a DNS server of the test's own answers on 127.0.0.1:53, and
// this process's own /etc/resolv.conf and /etc/hosts (a mount namespace of its own) point
// the system's resolver configuration at it, so the probes look names up just as they do
// on a user's machine.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>

#include "command_fixture.hpp"
#include "dns_server.hpp"
#include "listeners.hpp"
#include "loopback.hpp"
#include "resolver_files.hpp"
#include "probes/ping.hpp"

namespace vorna::commands::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using vorna::testing::AcceptingListeners;
using vorna::testing::DnsServer;
using vorna::testing::StalledListener;

constexpr auto dns_delay = 100ms;
// The hosts file of the test: names that must be found without asking the DNS server.
constexpr const char* hosts_file = "127.0.0.1 localhost\n::1 localhost ip6-localhost\n127.0.0.1 hosts-only.test\n";

struct Timed {
  TextAnswer answer;
  double seconds = 0;
};

double mean(const std::vector<std::uint32_t>& values) {
  return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

class NamedServers : public CommandFixture {
 protected:
  static model::Server at(std::string id, std::string address, std::uint16_t port) {
    model::Server server;
    server.id = std::move(id);
    server.name = "Server " + server.id;
    server.address = std::move(address);
    server.port = port;
    server.protocol = model::Protocol::vless;
    return server;
  }
  void set_servers(std::vector<model::Server> servers) {
    auto shared = hold_state_lock();
    shared->state.servers = std::move(servers);
  }
  // Sends a call; the future gets its answer and the seconds from sending to answering.
  std::future<Timed> send_timed(std::string name, Payload payload = Json::object()) {
    auto promise = std::make_shared<std::promise<Timed>>();
    auto future = promise->get_future();
    auto started = Clock::now();
    Invocation call{std::move(name), std::move(payload), Responder::with_text_sink([promise, started](TextAnswer answer) {
                      promise->set_value({std::move(answer), std::chrono::duration<double>(Clock::now() - started).count()});
                    })};
    EXPECT_TRUE(handle_invoke(runtime_.context(), context_, std::move(call)));
    return future;
  }
  static Json parsed(const Timed& timed) {
    if (!timed.answer) {
      ADD_FAILURE() << "rejected: " << timed.answer.error();
      return nullptr;
    }
    return Json::parse(*timed.answer);
  }
  vorna::probes::Latency ping(std::string address, std::uint16_t port) {
    return runtime::block_on(runtime_.executor(), vorna::probes::tcp_ping(std::move(address), port));
  }

  AcceptingListeners listening_;
  AcceptingListeners listening6_{1, AF_INET6};
  std::uint16_t closed_ = vorna::testing::free_loopback_port();
};

TEST_F(NamedServers, ThousandNamesAreProbedInParallelWithinTheLimitAndWithoutFavouringTheFirst) {
  enum class Kind { listening, closed, silent };
  // 600 listening, 300 closed, 100 whose names are never answered, mixed along the list.
  auto kind_of = [](std::size_t i) { return i % 10 < 6 ? Kind::listening : i % 10 < 9 ? Kind::closed : Kind::silent; };
  constexpr std::size_t count = 1000;
  constexpr std::size_t v6_index = 500;  // listening, named by a name with an AAAA answer only
  const std::string silent_id = "s9";
  StalledListener stalled;
  std::map<std::string, DnsServer::Record> records;
  std::vector<model::Server> by_name;
  std::vector<model::Server> by_address;
  for (std::size_t i = 0; i < count; ++i) {
    auto id = "s" + std::to_string(i);
    auto name = id + ".test";
    auto kind = kind_of(i);
    auto record = DnsServer::answering("127.0.0.1", dns_delay);
    record.silent = kind == Kind::silent;
    std::uint16_t port = kind == Kind::closed ? closed_ : listening_.port();
    std::string address = "127.0.0.1";
    if (i == v6_index) {
      record.v4.reset();
      record.v6 = DnsServer::v6("::1");
      port = listening6_.port();
      address = "[::1]";
    }
    records.emplace(name, record);
    by_name.push_back(at(id, name, port));
    // The same list by address; a handshake that never completes stands for the silent name.
    by_address.push_back(at(id, address, kind == Kind::silent ? stalled.port() : port));
  }
  DnsServer dns(std::move(records), 53);

  // Each run with one silent server probed on its own beside it, to show what one costs.
  set_servers(by_address);
  auto literal_one = send_timed("ping_server", Json{{"serverId", silent_id}});
  auto literal = send_timed("ping_all_servers").get();
  auto literal_silent = literal_one.get();
  set_servers(by_name);
  auto named_one = send_timed("ping_server", Json{{"serverId", silent_id}});
  auto named = send_timed("ping_all_servers").get();
  auto named_silent = named_one.get();

  auto literal_results = parsed(literal);
  auto named_results = parsed(named);
  ASSERT_EQ(literal_results.size(), count);
  ASSERT_EQ(named_results.size(), count);
  std::vector<std::uint32_t> listening_latencies;
  for (std::size_t i = 0; i < count; ++i) {
    bool listening = kind_of(i) == Kind::listening;
    for (const auto* results : {&literal_results, &named_results}) {
      ASSERT_EQ((*results)[i][0], by_name[i].id);
      EXPECT_EQ((*results)[i][1].is_number_unsigned(), listening) << i << " " << (*results)[i];
    }
    if (listening && named_results[i][1].is_number_unsigned()) {
      auto latency = named_results[i][1].get<std::uint32_t>();
      // The measured time includes the lookup.
      EXPECT_GE(latency, 100u) << i;
      listening_latencies.push_back(latency);
    }
  }
  auto stored = state().servers;
  ASSERT_EQ(stored.size(), count);
  EXPECT_EQ(stored[v6_index].latency_ms, named_results[v6_index][1].get<std::uint32_t>());
  EXPECT_EQ(stored[9].latency_ms, std::nullopt);

  // What names cost beside addresses, with no server silent, is shown by
  // commands_latency_names_bench: here the silent ones pin both runs at three limits.
  std::printf("ping_all_servers over %zu servers: by name %.2f s, by address %.2f s\n", count, named.seconds,
              literal.seconds);

  // No position waits for the lookups before it.
  ASSERT_EQ(listening_latencies.size(), 600u);
  auto first = mean({listening_latencies.begin(), listening_latencies.begin() + 100});
  auto last = mean({listening_latencies.end() - 100, listening_latencies.end()});
  std::printf("listening servers by name: first hundred %.1f ms, last hundred %.1f ms on average (goal: within 20 %%)\n",
              first, last);
  EXPECT_LE(std::max(first, last) / std::min(first, last), 1.2);

  // A name never answered costs three limits, like a handshake that never completes.
  EXPECT_EQ(parsed(named_silent), nullptr);
  EXPECT_EQ(parsed(literal_silent), nullptr);
  auto three_limits = 3 * std::chrono::duration<double>(vorna::probes::ping_attempt_limit).count();
  std::printf("one never answered server: by name %.2f s, by address %.2f s (three limits: %.0f s)\n",
              named_silent.seconds, literal_silent.seconds, three_limits);
  EXPECT_GE(named_silent.seconds, three_limits);
  EXPECT_LE(named_silent.seconds / literal_silent.seconds, 1.1);
  // The whole list at once: it ends in about the time of its one silent server.
  EXPECT_LE(named.seconds / named_silent.seconds, 1.2);
  EXPECT_LE(literal.seconds / literal_silent.seconds, 1.2);
}

TEST_F(NamedServers, AutoSelectFindsTheFastestServerAtTheEndOfALongList) {
  constexpr std::size_t slow_count = 300;
  std::map<std::string, DnsServer::Record> records;
  std::vector<model::Server> servers;
  for (std::size_t i = 0; i < slow_count; ++i) {
    auto name = "slow" + std::to_string(i) + ".test";
    records.emplace(name, DnsServer::answering("127.0.0.1", dns_delay));
    servers.push_back(at("slow" + std::to_string(i), name, listening_.port()));
  }
  records.emplace("fast.test", DnsServer::answering("127.0.0.1"));
  servers.push_back(at("fast", "fast.test", listening_.port()));
  DnsServer dns(std::move(records), 53);
  set_servers(servers);

  auto chosen = value("auto_select_server");
  EXPECT_EQ(chosen["id"], "fast");
  auto stored = state().servers;
  std::optional<std::uint32_t> fastest_of_slow;
  for (std::size_t i = 0; i < slow_count; ++i) {
    ASSERT_TRUE(stored[i].latency_ms.has_value()) << i;
    fastest_of_slow = std::min(fastest_of_slow.value_or(*stored[i].latency_ms), *stored[i].latency_ms);
  }
  ASSERT_TRUE(stored.back().latency_ms.has_value());
  EXPECT_LT(*stored.back().latency_ms, *fastest_of_slow);
}

TEST_F(NamedServers, LiteralsAndHostsFileNamesNeedNoServerAndMissingNamesFailAtOnce) {
  DnsServer dns({}, 53);
  // IPv6 literals, bare and in brackets as share links store them.
  EXPECT_TRUE(ping("[::1]", listening6_.port()).has_value());
  EXPECT_TRUE(ping("::1", listening6_.port()).has_value());
  EXPECT_TRUE(ping("127.0.0.1", listening_.port()).has_value());
  // Names of the hosts file; the DNS server is not asked.
  EXPECT_TRUE(ping("hosts-only.test", listening_.port()).has_value());
  EXPECT_TRUE(ping("localhost", listening_.port()).has_value());
  EXPECT_EQ(dns.queries("hosts-only.test"), 0u);
  EXPECT_EQ(dns.queries("localhost"), 0u);

  // A name the DNS server does not know ends each attempt with the answer, not the limit;
  // so does the address of a custom JSON server on any port but 0.
  auto started = Clock::now();
  EXPECT_EQ(ping("missing.test", listening_.port()), std::nullopt);
  EXPECT_EQ(ping("custom-json", listening_.port()), std::nullopt);
  EXPECT_EQ(ping("[missing.test]", listening_.port()), std::nullopt);
  EXPECT_LT(Clock::now() - started, vorna::probes::ping_attempt_limit);
  EXPECT_GE(dns.queries("missing.test"), 3u);
  EXPECT_GE(dns.queries("custom-json"), 3u);
}

}  // namespace
}  // namespace vorna::commands::testing

// Resolver files of the test's own, bound before the runtime starts its threads.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vorna::testing::TempFolder folder{"resolver"};
  auto error = vorna::testing::use_own_resolver_files(folder.path(), "nameserver 127.0.0.1\n",
                                                      vorna::commands::testing::hosts_file);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
