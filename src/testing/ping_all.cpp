#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/descriptor_limit.hpp"
#include "testing/ping.hpp"

#include <boost/asio/experimental/parallel_group.hpp>

namespace vorna::testing {
namespace {

namespace asio = boost::asio;

constexpr std::size_t max_probes_in_flight = 1024;
constexpr std::size_t kept_descriptors = 256;

struct Fanout {
  std::vector<PingTarget> targets;
  std::vector<std::optional<PingResult>> results;
  std::atomic<std::size_t> next{0};
  runtime::Duration limit;
};

// Takes the next target until none is left; each index is written by one worker only.
runtime::Task<void> probe_worker(std::shared_ptr<Fanout> fanout) {
  for (;;) {
    auto index = fanout->next.fetch_add(1);
    if (index >= fanout->targets.size()) co_return;
    const auto& target = fanout->targets[index];
    try {
      auto latency = co_await tcp_ping(target.address, target.port, fanout->limit);
      fanout->results[index] = PingResult{target.id, latency};
    } catch (const std::exception&) {
      // Left out of the results, like a probe task that died.
    }
  }
}

}  // namespace

std::size_t in_flight_cap(std::size_t soft_descriptor_limit) {
  if (soft_descriptor_limit <= kept_descriptors) return 1;
  return std::clamp<std::size_t>(soft_descriptor_limit - kept_descriptors, 1, max_probes_in_flight);
}

runtime::Task<std::vector<PingResult>> ping_all(std::vector<PingTarget> targets, PingOptions options) {
  auto executor = co_await asio::this_coro::executor;
  auto cap = options.max_in_flight != 0 ? options.max_in_flight : in_flight_cap(platform::soft_descriptor_limit());
  auto fanout = std::make_shared<Fanout>();
  fanout->results.resize(targets.size());
  fanout->targets = std::move(targets);
  fanout->limit = options.attempt_limit;

  using Operation = decltype(asio::co_spawn(executor, probe_worker(fanout), asio::deferred));
  std::vector<Operation> workers;
  auto count = std::min(cap, fanout->targets.size());
  workers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) workers.push_back(asio::co_spawn(executor, probe_worker(fanout), asio::deferred));
  if (!workers.empty()) {
    auto [order, errors] = co_await asio::experimental::make_parallel_group(std::move(workers))
                               .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    (void)order;
    (void)errors;
  }

  std::vector<PingResult> results;
  results.reserve(fanout->results.size());
  for (auto& result : fanout->results) {
    if (result) results.push_back(std::move(*result));
  }
  co_return results;
}

std::vector<PingTarget> collect_ping_targets(const std::vector<model::Server>& servers) {
  std::vector<PingTarget> targets;
  targets.reserve(servers.size());
  for (const auto& server : servers) targets.push_back({server.id, server.address, server.port});
  return targets;
}

}  // namespace vorna::testing
