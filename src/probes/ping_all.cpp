#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/descriptor_limit.hpp"
#include "probes/ping.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>

namespace vorna::probes {
namespace {

namespace asio = boost::asio;

using DoneChannel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

struct Fanout {
  explicit Fanout(const runtime::Executor& executor) : done(executor, 1) {}
  std::vector<PingTarget> targets;
  std::vector<std::optional<PingResult>> results;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> running{0};
  runtime::Duration limit{};
  DoneChannel done;  // one message when the last worker has ended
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
  if (soft_descriptor_limit <= reserved_descriptors) return 1;
  return std::clamp<std::size_t>(soft_descriptor_limit - reserved_descriptors, 1, max_probes_in_flight);
}

runtime::Task<std::vector<PingResult>> ping_all(std::vector<PingTarget> targets, PingOptions options) {
  auto executor = co_await asio::this_coro::executor;
  auto cap = options.max_in_flight != 0 ? options.max_in_flight : in_flight_cap(platform::soft_descriptor_limit());
  auto fanout = std::make_shared<Fanout>(executor);
  fanout->results.resize(targets.size());
  fanout->targets = std::move(targets);
  fanout->limit = options.attempt_limit;

  // Workers are started detached rather than as a ranged parallel group: in Asio 1.81 a task
  // of such a group that awaits one with_timeout after another crashes when it installs its
  // cancellation handler into the slot the group connected.
  auto count = std::min(cap, fanout->targets.size());
  fanout->running.store(count);
  for (std::size_t i = 0; i < count; ++i) {
    asio::co_spawn(executor, probe_worker(fanout), [fanout](std::exception_ptr) {
      if (fanout->running.fetch_sub(1) == 1) fanout->done.try_send(boost::system::error_code{});
    });
  }
  if (count > 0) co_await fanout->done.async_receive(asio::use_awaitable);

  std::vector<PingResult> results;
  results.reserve(fanout->results.size());
  for (auto& result : fanout->results) {
    if (result) results.push_back(std::move(*result));
  }
  co_return results;
}

const PingResult* fastest(const std::vector<PingResult>& results) {
  const PingResult* best = nullptr;
  for (const auto& result : results) {
    if (result.latency_ms && (best == nullptr || *result.latency_ms < *best->latency_ms)) best = &result;
  }
  return best;
}

std::vector<PingTarget> collect_ping_targets(const std::vector<model::Server>& servers) {
  std::vector<PingTarget> targets;
  targets.reserve(servers.size());
  for (const auto& server : servers) targets.push_back({server.id, server.address, server.port});
  return targets;
}

}  // namespace vorna::probes
