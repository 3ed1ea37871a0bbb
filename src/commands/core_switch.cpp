/*
 * Holds the steps for switching the core and the system proxy, and for keeping the session history
 * in line with them. Proxy changes go through the gate on the blocking pool, so the coroutine's
 * executor is not held up. restart_for_active_server copies what it needs under the state lock,
 * starts the core without it, and on failure leaves the clean-up to after_failed_restart, which
 * locks the state again.
 */
#include "commands/core_switch.hpp"

#include <algorithm>
#include <chrono>

#include "commands/server_list.hpp"
#include "log/log.hpp"
#include "system/proxy_setter.hpp"

namespace vorna::commands::core_switch {
namespace {

auto logger() { return log::target("vorna::commands"); }

}  // namespace

runtime::Task<std::expected<void, std::string>> enable_proxy(const TaskCall& call, std::uint16_t port) {
  auto gate = call.ctx().proxy_gate;
  // The closure shares ownership of the gate, which therefore lives as long as the blocking work.
  auto run = [gate, port] { return gate->enable(system::local_proxy_host, port); };
  co_return co_await runtime::run_blocking(call.runtime.blocking, std::move(run));
}

runtime::Task<std::expected<void, std::string>> disable_proxy(const TaskCall& call) {
  auto gate = call.ctx().proxy_gate;
  auto run = [gate] { return gate->disable(); };
  co_return co_await runtime::run_blocking(call.runtime.blocking, std::move(run));
}

std::optional<std::string> address_to_set_by_hand(const TaskCall& call, std::uint16_t port) {
  auto setter = call.ctx().proxy_setter;
  if (!setter || !setter->first_time_by_hand()) return std::nullopt;
  return std::string(system::local_proxy_host) + ":" + std::to_string(port);
}

runtime::Task<void> disable_proxy_logged(const TaskCall& call) {
  auto disabled = co_await disable_proxy(call);
  if (!disabled) logger()->error("Failed to unset system proxy: {}", disabled.error());
}

std::uint64_t unix_now() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

void close_open_record(model::AppState& state, model::TrafficStats totals) {
  // Emptiness is tested first, since back() on an empty vector is undefined. A record already
  // closed keeps its end and its totals.
  if (state.sessions.empty() || state.sessions.back().disconnected_at.has_value()) return;
  auto& record = state.sessions.back();
  record.disconnected_at = unix_now();
  record.upload_bytes = totals.upload;
  record.download_bytes = totals.download;
}

bool close_open_records(model::AppState& state, std::uint64_t end, std::optional<model::TrafficStats> totals) {
  auto& sessions = state.sessions;
  bool changed = false;
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    auto& record = sessions[i];
    if (record.disconnected_at) continue;
    const bool last = i + 1 == sessions.size();
    // With records begun at 100, 200 and 300, all open, and end 250, the first closes at 200, the
    // second at 300, and the last at 300 too, because max keeps it from ending before it began.
    record.disconnected_at = std::max(record.connected_at, last ? end : sessions[i + 1].connected_at);
    if (last && totals) {
      record.upload_bytes = totals->upload;
      record.download_bytes = totals->download;
    }
    changed = true;
  }
  return changed;
}

void keep_newest_sessions(model::AppState& state) {
  auto& sessions = state.sessions;
  if (sessions.size() <= model::max_kept_sessions) return;
  // The size check above keeps this subtraction within the vector. Were the limit 3, five records
  // would lose their first two.
  sessions.erase(sessions.begin(), sessions.end() - static_cast<std::ptrdiff_t>(model::max_kept_sessions));
}

// Takes the state lock itself, so the caller must have released its own first or the command would
// wait on itself.
runtime::Task<void> after_failed_restart(const TaskCall& call, model::TrafficStats totals) {
  co_await disable_proxy_logged(call);
  auto shared = co_await call.ctx().shared_state->lock();
  close_open_record(shared->state, totals);
  shared->state.active_server_id.reset();
  co_await save_and_release(shared).written();
}

runtime::Task<Restart> restart_for_active_server(const TaskCall& call, StateLock state,
                                                 std::optional<model::TrafficStats> totals) {
  // started holds success by default, so after an early return only attempted tells that no core
  // was started.
  Restart restart;
  const auto& stored = state->state;
  // Shutting down: the core stays as it is until the shut-down stops it.
  if (call.ctx().proxy_gate->closed()) co_return restart;
  if (!stored.active_server_id) co_return restart;
  const model::Server* server = find_server(stored.servers, *stored.active_server_id);
  if (server == nullptr) co_return restart;
  // server and stored point into the guarded state, which other commands may change after the
  // release; from there on only the copies are used.
  auto copy = *server;
  auto rules = stored.routing_rules;
  auto route = stored.default_route;
  restart.tun = stored.settings.tun_mode();
  state.release();

  restart.attempted = true;
  auto& manager = call.ctx().core_manager;
  // Read before the start, which stops the running core. It also guarantees that totals has a
  // value when the failure path dereferences it.
  if (!totals) totals = co_await manager.get_traffic_stats();
  restart.started = co_await manager.start(std::move(copy), std::move(rules), std::move(route), restart.tun);
  if (!restart.started) co_await after_failed_restart(call, *totals);
  co_return restart;
}

}  // namespace vorna::commands::core_switch
