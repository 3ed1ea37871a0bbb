#include "commands/latency.hpp"

#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "commands/server_list.hpp"
#include "probes/ping.hpp"

namespace vorna::commands::latency {
namespace {

// Stores each result, in order, in the first server with its id; vanished servers are
// skipped. One pass over the servers builds the index, so a long list costs linear time.
void store_results(std::vector<model::Server>& servers, const std::vector<probes::PingResult>& results) {
  std::unordered_map<std::string_view, model::Server*> first_by_id;
  first_by_id.reserve(servers.size());
  for (auto& server : servers) first_by_id.try_emplace(server.id, &server);
  for (const auto& result : results) {
    if (auto found = first_by_id.find(result.id); found != first_by_id.end()) found->second->latency_ms = result.latency_ms;
  }
}

nlohmann::json latency_json(const probes::Latency& latency) {
  return latency ? nlohmann::json(*latency) : nlohmann::json(nullptr);
}

}  // namespace

runtime::Task<Result> ping_server(TaskCall call) {
  auto& ctx = call.ctx();
  const auto& id = call.args.text("serverId");
  auto shared = co_await ctx.shared_state->lock();
  const auto* server = find_server(shared->state.servers, id);
  if (server == nullptr) co_return failure("Server not found");
  auto address = server->address;
  auto port = server->port;
  shared.release();

  auto latency = co_await probes::tcp_ping(std::move(address), port, ctx.ping.attempt_limit);

  shared = co_await ctx.shared_state->lock();
  if (auto* still_there = find_server(shared->state.servers, id)) still_there->latency_ms = latency;
  co_await save_and_release(shared).written();
  co_return JsonText{latency_json(latency).dump()};
}

runtime::Task<Result> ping_all_servers(TaskCall call) {
  auto& ctx = call.ctx();
  auto shared = co_await ctx.shared_state->lock();
  auto targets = probes::collect_ping_targets(shared->state.servers);
  shared.release();

  auto results = co_await probes::ping_all(std::move(targets), ctx.ping);
  auto answer = nlohmann::json::array();
  for (const auto& result : results) answer.push_back({result.id, latency_json(result.latency_ms)});
  auto text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  shared = co_await ctx.shared_state->lock();
  store_results(shared->state.servers, results);
  co_await save_and_release(shared).written();
  co_return JsonText{std::move(text)};
}

runtime::Task<Result> auto_select_server(TaskCall call) {
  auto& ctx = call.ctx();
  auto shared = co_await ctx.shared_state->lock();
  if (shared->state.servers.empty()) co_return failure("No servers available");
  auto targets = probes::collect_ping_targets(shared->state.servers);
  shared.release();

  auto results = co_await probes::ping_all(std::move(targets), ctx.ping);

  const auto* best = probes::fastest(results);
  if (best == nullptr) co_return failure("No reachable servers found");

  shared = co_await ctx.shared_state->lock();
  store_results(shared->state.servers, results);
  const auto* chosen = find_server(shared->state.servers, best->id);
  Result result = chosen != nullptr ? record_result(model::summarize(*chosen)) : failure("Server not found");
  co_await save_and_release(shared).written();
  co_return result;
}

}  // namespace vorna::commands::latency
