#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

#include "descriptors.hpp"
#include "listeners.hpp"
#include "loopback.hpp"
#include "platform/descriptor_limit.hpp"
#include "runtime/runtime.hpp"
#include "probes/name_lookup.hpp"
#include "probes/ping.hpp"

namespace vorna::probes {
namespace {

using testing::AcceptingListeners;
using testing::DescriptorSampler;
using testing::open_descriptors;
using testing::free_loopback_port;
using testing::StalledListener;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(MeanLatency, DropsTheRemainder) {
  struct Case {
    std::vector<std::uint32_t> times;
    Latency mean;
  };
  for (const auto& [times, mean] : std::vector<Case>{{{10, 13}, 11}, {{87}, 87}, {{}, std::nullopt}, {{1, 2, 2}, 1}})
    EXPECT_EQ(mean_latency(times), mean) << ::testing::PrintToString(times);
}

TEST(LiteralAddress, IpAddressesBareOrInBracketsAreLiteralsAndTheRestNames) {
  struct Case {
    std::string text;
    std::optional<std::string> address;  // as printed, none for a name
  };
  const std::vector<Case> cases{
      {"127.0.0.1", "127.0.0.1"},
      {"[2001:db8::1]", "2001:db8::1"},
      {"2001:db8::1", "2001:db8::1"},
      {"[::ffff:192.0.2.1]", "::ffff:192.0.2.1"},
      {"[fe80::1%lo]", "fe80::1%lo"},
      {"[127.0.0.1]", std::nullopt},
      {"[2001:db8::1", std::nullopt},
      {"2001:db8::1]", std::nullopt},
      {"[]", std::nullopt},
      {"example.test", std::nullopt},
      {"1.2.3", std::nullopt},
      {std::string("127.0.0.1\0.example", 18), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, address] : cases) {
    auto literal = literal_address(text);
    EXPECT_EQ(literal ? std::optional<std::string>(literal->to_string()) : std::nullopt, address) << text;
  }
}

TEST(Fastest, SmallestLatencyAndTheFirstAmongEqualOnes) {
  struct Case {
    std::vector<PingResult> results;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases{
      {{{"a", 30}, {"b", 12}, {"c", 12}, {"d", 40}}, "b"},
      {{{"a", std::nullopt}, {"b", 7}, {"c", 7}}, "b"},
      {{{"a", 0}, {"b", 0}}, "a"},
      {{{"a", std::nullopt}, {"b", std::nullopt}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& [results, chosen] : cases) {
    const auto* best = fastest(results);
    EXPECT_EQ(best ? std::optional<std::string>(best->id) : std::nullopt, chosen);
  }
}

TEST(InFlightCap, KeepsDescriptorsForTheRestOfTheProgram) {
  struct Case {
    std::size_t soft_limit;
    std::size_t cap;
  };
  const std::vector<Case> cases{{SIZE_MAX, 4096}, {20000, 4096}, {4352, 4096}, {4351, 4095}, {1024, 768},
                                {300, 44},        {257, 1},      {256, 1},     {0, 1}};
  for (auto [soft_limit, cap] : cases)
    EXPECT_EQ(in_flight_cap(soft_limit), cap) << soft_limit;
}

TEST(CollectPingTargets, OneTargetPerServerInListOrder) {
  std::vector<model::Server> servers(3);
  servers[0].id = "b";
  servers[0].address = "example.test";
  servers[0].port = 443;
  servers[1].id = "a";
  servers[1].address = std::string(model::custom_server_address);
  servers[2].id = "b";
  servers[2].address = "10.0.0.1";
  servers[2].port = 1;
  auto targets = collect_ping_targets(servers);
  ASSERT_EQ(targets.size(), 3u);
  EXPECT_EQ(targets[0].id, "b");
  EXPECT_EQ(targets[0].address, "example.test");
  EXPECT_EQ(targets[0].port, 443);
  EXPECT_EQ(targets[1].address, "custom-json");
  EXPECT_EQ(targets[2].port, 1);
}

class Ping : public ::testing::Test {
 protected:
  template <class T>
  T run(runtime::Task<T> task) {
    return runtime::block_on(runtime_.executor(), std::move(task));
  }
  runtime::Runtime runtime_;
};

TEST_F(Ping, ListeningPortGivesANumberClosedPortNoneWithoutWaitingForTheLimit) {
  AcceptingListeners listener;
  auto latency = run(tcp_ping("127.0.0.1", listener.port()));
  ASSERT_TRUE(latency.has_value());
  EXPECT_LT(*latency, 5000u);

  auto closed = free_loopback_port();
  auto started = Clock::now();
  EXPECT_EQ(run(tcp_ping("127.0.0.1", closed)), std::nullopt);
  // Three refusals, not three limits.
  EXPECT_LT(Clock::now() - started, ping_attempt_limit);
}

TEST_F(Ping, CustomJsonServerIsNotProbed) {
  // Names are looked up in commands_latency_names_test, against a DNS server of its own.
  auto started = Clock::now();
  EXPECT_EQ(run(tcp_ping("custom-json", 0, 2s)), std::nullopt);
  EXPECT_LT(Clock::now() - started, 2s);
}

TEST_F(Ping, HandshakeThatNeverCompletesGivesNoneAfterThreeLimits) {
  StalledListener stalled;
  auto started = Clock::now();
  EXPECT_EQ(run(tcp_ping("127.0.0.1", stalled.port(), 200ms)), std::nullopt);
  EXPECT_GE(Clock::now() - started, 3 * 200ms);
}

TEST_F(Ping, ManyStalledTargetsRunTogetherAndKeepTheirOrder) {
  StalledListener stalled;
  AcceptingListeners listener;
  auto closed = free_loopback_port();
  std::vector<PingTarget> targets;
  for (int i = 0; i < 50; ++i) {
    std::uint16_t port = i % 10 == 3 ? listener.port() : i % 10 == 7 ? closed : stalled.port();
    targets.push_back({"s" + std::to_string(i), "127.0.0.1", port});
  }
  auto started = Clock::now();
  auto results = run(ping_all(targets, {.attempt_limit = 200ms}));
  auto elapsed = Clock::now() - started;

  ASSERT_EQ(results.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(results[i].id, targets[i].id);
    EXPECT_EQ(results[i].latency_ms.has_value(), targets[i].port == listener.port()) << i;
  }
  // One after another this would take fifty times three limits (30 s).
  EXPECT_LT(elapsed, 10 * 3 * 200ms);
}

TEST_F(Ping, BoundedFanOutStillProbesEveryTarget) {
  AcceptingListeners listener;
  std::vector<PingTarget> targets;
  for (int i = 0; i < 40; ++i) targets.push_back({"s" + std::to_string(i), "127.0.0.1", listener.port()});
  auto results = run(ping_all(targets, {.max_in_flight = 3}));
  ASSERT_EQ(results.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(results[i].id, targets[i].id);
    EXPECT_TRUE(results[i].latency_ms.has_value()) << i;
  }
  EXPECT_TRUE(run(ping_all({})).empty());
}

// A full list of servers that never answer ends in about the time of one such probe: all
// of them are probed at once, within the descriptor limit start-up raises.
TEST_F(Ping, FullListOfNeverAnsweringServersEndsInAboutOneProbesTime) {
  constexpr std::size_t count = 4096;
  constexpr auto limit = 2000ms;
  auto soft_limit = platform::raise_descriptor_limit();
  if (soft_limit < count + reserved_descriptors)
    GTEST_SKIP() << "the hard descriptor limit (" << soft_limit << ") leaves no room for " << count
                 << " probes at once";
  StalledListener stalled;
  std::vector<PingTarget> targets;
  for (std::size_t i = 0; i < count; ++i) targets.push_back({"s" + std::to_string(i), "127.0.0.1", stalled.port()});

  auto started = Clock::now();
  EXPECT_EQ(run(tcp_ping("127.0.0.1", stalled.port(), limit)), std::nullopt);
  auto one = Clock::now() - started;

  auto idle = open_descriptors();
  std::size_t peak = 0;
  std::vector<PingResult> results;
  started = Clock::now();
  {
    DescriptorSampler sampler;
    results = run(ping_all(targets, {.attempt_limit = limit}));
    peak = sampler.highest();
  }
  auto all = Clock::now() - started;

  ASSERT_EQ(results.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(results[i].id, targets[i].id);
    EXPECT_EQ(results[i].latency_ms, std::nullopt) << i;
  }
  auto ratio = std::chrono::duration<double>(all) / std::chrono::duration<double>(one);
  std::printf("%zu never answering servers: %.2f s, one of them alone %.2f s, ratio %.2f (goal <= 1.2); "
              "descriptors at most %zu, %zu before, soft limit %zu\n",
              count, std::chrono::duration<double>(all).count(), std::chrono::duration<double>(one).count(), ratio,
              peak, idle, soft_limit);
#ifndef __SANITIZE_ADDRESS__
  // A claim of speed, so not under the sanitizers, whose every socket and task costs several
  // times as much.
  EXPECT_LE(ratio, 1.2);
#endif
  EXPECT_LT(peak, soft_limit);
  // Every probe held its socket at the same time.
  EXPECT_GE(peak, idle + count);
}

// In a child of its own, under a soft limit far below the number of targets. The first 350
// targets never complete the handshake and hold their sockets for three limits: with every
// probe at once they would use up the descriptors, and the reachable ones after them would
// read as unreachable.
void probe_under_lowered_descriptor_limit(std::size_t max_in_flight) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = 320;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
  AcceptingListeners listener;
  StalledListener stalled;
  runtime::Runtime runtime;
  std::vector<PingTarget> targets;
  constexpr std::size_t stalled_count = 350;
  for (std::size_t i = 0; i < 500; ++i)
    targets.push_back({std::to_string(i), "127.0.0.1", i < stalled_count ? stalled.port() : listener.port()});
  auto results = runtime::block_on(
      runtime.executor(), ping_all(targets, {.attempt_limit = std::chrono::milliseconds(200), .max_in_flight = max_in_flight}));
  if (results.size() != targets.size()) std::_Exit(3);
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].latency_ms.has_value() != (i >= stalled_count)) std::_Exit(4);
  }
  std::_Exit(0);
}

TEST(PingDescriptors, LoweredLimitGivesNoFalseNone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 0: the cap the limit gives.
  EXPECT_EXIT(probe_under_lowered_descriptor_limit(0), ::testing::ExitedWithCode(0), "");
#ifndef __SANITIZE_ADDRESS__
  // The same run with every probe at once shows the fault the cap prevents. (Not under the
  // sanitizers: out of descriptors, their runtime cannot check memory and reports a fault.)
  EXPECT_EXIT(probe_under_lowered_descriptor_limit(500), ::testing::ExitedWithCode(4), "");
#endif
}

}  // namespace
}  // namespace vorna::probes
