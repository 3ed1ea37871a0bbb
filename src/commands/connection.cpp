#include "commands/connection.hpp"

#include "commands/core_switch.hpp"
#include "commands/server_list.hpp"
#include "log/log.hpp"

namespace vorna::commands::connection {
namespace {

model::ConnectionRecord new_record(const model::Server& server, model::CoreType core_type, bool tun) {
  return {.server_name = server.name,
          .server_address = server.address + ":" + std::to_string(server.port),
          .protocol = std::string(model::protocol_text(server.protocol)),
          .core_type = std::string(model::display_name(core_type)),
          .vpn_mode = tun ? "tun" : "proxy",
          .connected_at = core_switch::unix_now(),
          .disconnected_at = std::nullopt,
          .upload_bytes = 0,
          .download_bytes = 0};
}

// The manager's core type and ports; the caller fills in connected and the server's name.
runtime::Task<model::ConnectionStatus> manager_status(core::CoreManager& manager) {
  model::ConnectionStatus status;
  status.core_type = std::string(model::display_name(co_await manager.get_core_type()));
  status.socks_port = co_await manager.get_socks_port();
  status.http_port = co_await manager.get_http_port();
  co_return status;
}

}  // namespace

runtime::Task<Result> connect(TaskCall call) {
  auto& ctx = call.ctx();
  auto connection = co_await ctx.connection_lock->lock();
  // Nothing starts once the shut-down has begun (checked under the lock it takes too).
  if (ctx.proxy_gate->closed()) co_return failure(std::string(shutting_down_message));
  // Held across the start and its health check: status polls wait for the answer.
  auto shared = co_await ctx.shared_state->lock();
  const auto& server_id = call.args.text("serverId");
  const auto* found = find_server(shared->state.servers, server_id);
  if (found == nullptr) co_return failure("Server not found");
  auto server = *found;
  bool tun = shared->state.settings.tun_mode();

  auto& manager = ctx.core_manager;
  // A switch stops the running core: its totals belong to the record it leaves open.
  bool was_running = co_await manager.is_running();
  model::TrafficStats totals;
  if (was_running) totals = co_await manager.get_traffic_stats();
  auto started = co_await manager.start(server, shared->state.routing_rules, shared->state.default_route, tun);
  if (!started) {
    if (was_running) {
      shared.release();
      co_await core_switch::after_failed_restart(call, totals);
    }
    co_return failure("Failed to start core: " + started.error());
  }

  auto http_port = co_await manager.get_http_port();
  std::optional<std::string> manual_proxy;
  if (!tun) {
    auto enabled = co_await core_switch::enable_proxy(call, http_port);
    if (!enabled) {
      // No record names this core, so nothing would ever stop it.
      co_await manager.stop();
      shared.release();
      if (was_running) {
        co_await core_switch::after_failed_restart(call, totals);
      } else {
        co_await core_switch::disable_proxy_logged(call);
      }
      co_return failure("Failed to set system proxy: " + enabled.error());
    }
    manual_proxy = core_switch::address_to_set_by_hand(call, http_port);
  }

  auto core_type = co_await manager.get_core_type();
  shared->state.sessions.push_back(new_record(server, core_type, tun));
  shared->state.active_server_id = server_id;
  auto status = co_await manager_status(manager);
  co_await save_and_release(shared).written();
  status.connected = true;
  status.server_name = server.name;
  status.http_port = http_port;
  status.manual_proxy = std::move(manual_proxy);
  co_return record_result(status);
}

runtime::Task<Result> disconnect(TaskCall call) {
  auto& ctx = call.ctx();
  auto connection = co_await ctx.connection_lock->lock();
  auto& manager = ctx.core_manager;
  auto totals = co_await manager.get_traffic_stats();
  co_await core_switch::disable_proxy_logged(call);
  co_await manager.stop();

  auto shared = co_await ctx.shared_state->lock();
  auto& state = shared->state;
  core_switch::close_open_record(state, totals);
  core_switch::keep_newest_sessions(state);
  state.active_server_id.reset();
  auto status = co_await manager_status(manager);
  co_await save_and_release(shared).written();
  co_return record_result(status);
}

runtime::Task<Result> get_status(TaskCall call) {
  auto& ctx = call.ctx();
  // The state first: a connect holds it across its start, so a poll asked meanwhile sees the
  // core it started rather than the moment before.
  auto shared = co_await ctx.shared_state->lock();
  bool running = co_await ctx.core_manager.is_running();
  std::optional<std::string> name;
  if (running && shared->state.active_server_id) {
    if (const auto* server = find_server(shared->state.servers, *shared->state.active_server_id)) name = server->name;
  }
  auto status = co_await manager_status(ctx.core_manager);
  status.connected = running;
  status.server_name = std::move(name);
  status.connection_lost = !running && co_await ctx.core_manager.connection_lost();
  co_return record_result(status);
}

runtime::Task<Result> get_traffic_stats(TaskCall call) {
  auto& manager = call.ctx().core_manager;
  model::TrafficStats totals;
  if (co_await manager.is_running()) totals = co_await manager.get_traffic_stats();
  co_return record_result(totals);
}

}  // namespace vorna::commands::connection
