#include "commands/settings.hpp"

#include <array>
#include <optional>

#include "commands/core_switch.hpp"
#include "log/log.hpp"
#include "model/settings_check.hpp"

namespace vorna::commands::settings {
namespace {

auto logger() { return log::target("vorna::commands"); }

struct CoreName {
  std::string_view lower_case;
  model::CoreType type;
};

constexpr std::array<CoreName, 4> core_names{{{"xray", model::CoreType::Xray},
                                              {"xray-core", model::CoreType::Xray},
                                              {"sing-box", model::CoreType::SingBox},
                                              {"singbox", model::CoreType::SingBox}}};

std::optional<model::CoreType> core_type_named(std::string_view name) {
  std::string lower(name);
  for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const auto& entry : core_names) {
    if (entry.lower_case == lower) return entry.type;
  }
  return std::nullopt;
}

// What new ports mean for a running core: it restarts on them, and the proxy follows.
runtime::Task<void> follow_new_ports(const TaskCall& call, const model::Settings& settings) {
  auto& ctx = call.ctx();
  auto& manager = ctx.core_manager;
  co_await manager.set_ports(settings.socks_port, settings.http_port);
  if (!co_await manager.is_running()) co_return;

  auto restart = co_await core_switch::restart_for_active_server(call, co_await ctx.shared_state->lock());
  if (!restart.attempted) co_return;
  if (!restart.started) {
    // The failed restart already switched the proxy off.
    logger()->error("Failed to reconnect with new ports: {}", restart.started.error());
    co_return;
  }
  if (restart.tun) {
    // The TUN core has no HTTP inbound for the proxy to point at.
    co_await core_switch::disable_proxy_logged(call);
    co_return;
  }
  auto enabled = co_await core_switch::enable_proxy(call, settings.http_port);
  if (!enabled) logger()->error("Failed to update system proxy: {}", enabled.error());
}

}  // namespace

runtime::Task<Result> get_settings(TaskCall call) {
  auto shared = co_await call.ctx().shared_state->lock();
  co_return record_result(shared->state.settings);
}

runtime::Task<Result> save_settings(TaskCall call) {
  // What cannot work is refused before anything changes; a stored file is not checked.
  auto settings = call.args.settings("settings");
  if (auto problem = model::settings_problem(settings)) co_return failure(std::move(*problem));
  auto& ctx = call.ctx();
  auto connection = co_await ctx.connection_lock->lock();
  auto shared = co_await ctx.shared_state->lock();
  auto old_socks = shared->state.settings.socks_port;
  auto old_http = shared->state.settings.http_port;
  shared->state.settings = settings;
  auto saved = save_and_release(shared);

  if (settings.socks_port != old_socks || settings.http_port != old_http) co_await follow_new_ports(call, settings);
  co_await saved.written();
  co_return null_result();
}

runtime::Task<Result> get_routing_rules(TaskCall call) {
  auto shared = co_await call.ctx().shared_state->lock();
  co_return record_result(
      model::RoutingConfig{.rules = shared->state.routing_rules, .default_route = shared->state.default_route});
}

runtime::Task<Result> save_routing_rules(TaskCall call) {
  auto& ctx = call.ctx();
  auto connection = co_await ctx.connection_lock->lock();
  auto shared = co_await ctx.shared_state->lock();
  shared->state.routing_rules = call.args.rules("rules");
  shared->state.default_route = call.args.text("defaultRoute");
  auto saved = shared->save();
  if (co_await ctx.core_manager.is_running()) {
    auto restart = co_await core_switch::restart_for_active_server(call, std::move(shared));
    if (restart.attempted && !restart.started)
      logger()->error("Failed to reconnect with new routing rules: {}", restart.started.error());
  } else {
    shared.release();
  }
  co_await saved.written();
  co_return null_result();
}

runtime::Task<Result> set_core_type(TaskCall call) {
  auto& ctx = call.ctx();
  auto connection = co_await ctx.connection_lock->lock();
  const auto& name = call.args.text("core");
  auto type = core_type_named(name);
  if (!type) co_return failure("Unknown core: " + name);

  auto& manager = ctx.core_manager;
  bool was_running = co_await manager.is_running();
  model::TrafficStats totals;
  if (was_running) {
    totals = co_await manager.get_traffic_stats();
    co_await manager.stop();
  }
  co_await manager.set_core_type(*type);
  auto shared = co_await ctx.shared_state->lock();
  shared->state.selected_core = *type;
  auto saved = shared->save();

  std::optional<std::string> failed;
  if (was_running) {
    auto restart = co_await core_switch::restart_for_active_server(call, std::move(shared), totals);
    if (restart.attempted && !restart.started) {
      failed = restart.started.error();
    } else if (!restart.attempted) {
      // No active server: the core stays stopped, and the proxy must not point at it.
      co_await core_switch::after_failed_restart(call, totals);
    }
  } else {
    shared.release();
  }
  co_await saved.written();
  if (failed) co_return failure(std::move(*failed));
  co_return text_result(model::display_name(*type));
}

}  // namespace vorna::commands::settings
