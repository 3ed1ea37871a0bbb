#include "commands/session_end.hpp"

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "commands/core_switch.hpp"
#include "log/log.hpp"

namespace vorna::commands {
namespace {

auto logger() { return log::target("vorna::commands"); }

runtime::Task<void> end_lost_connection(TaskCall call, core::CoreExit exit) {
  auto& ctx = call.ctx();
  auto connection = co_await ctx.connection_lock->lock();
  // A connect since then has replaced the lost core: the connection goes on through that one.
  if (co_await ctx.core_manager.is_running()) co_return;
  co_await core_switch::disable_proxy_logged(call);
  auto shared = co_await ctx.shared_state->lock();
  auto& state = shared->state;
  core_switch::close_open_record(state, exit.last_totals);
  core_switch::keep_newest_sessions(state);
  state.active_server_id.reset();
  co_await save_and_release(shared).written();
}

// When state.json was last written, in whole seconds since the Unix epoch.
std::optional<std::uint64_t> last_saved(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_mtim.tv_sec);
}

}  // namespace

void end_lost_connections(const std::shared_ptr<AppContext>& context) {
  std::weak_ptr<AppContext> weak = context;
  auto runtime = context->core_manager.runtime_context();
  context->core_manager.set_exit_listener([weak, runtime](core::CoreExit exit) {
    auto owner = weak.lock();
    if (!owner) return;
    TaskCall call{.name = "connection lost", .runtime = runtime, .context = std::move(owner), .args = {}};
    runtime::spawn(runtime.executor, end_lost_connection(std::move(call), std::move(exit)), "ending a lost connection");
  });
}

void close_proxy_gate(AppContext& context) {
  if (auto off = context.proxy_gate->close(); !off) logger()->error("Failed to unset system proxy: {}", off.error());
}

runtime::Task<void> finish_shut_down(std::shared_ptr<AppContext> context) {
  auto& ctx = *context;
  auto& manager = ctx.core_manager;
  // Held to the end: a connect that got the lock before us has run into the closed gate.
  auto connection = co_await ctx.connection_lock->lock();
  // Refreshes the last totals while the core can still be asked.
  if (co_await manager.is_running()) (void)co_await manager.get_traffic_stats();
  auto totals = co_await manager.last_totals();
  co_await manager.stop();
  // A close that failed is tried again now that nothing can switch the proxy on.
  close_proxy_gate(ctx);

  auto shared = co_await ctx.shared_state->lock();
  auto& state = shared->state;
  bool changed = core_switch::close_open_records(state, core_switch::unix_now(), totals);
  if (state.active_server_id) {
    state.active_server_id.reset();
    changed = true;
  }
  if (changed) core_switch::keep_newest_sessions(state);
  // Nothing is lost at the way out: this waits for the last write handed over, this one's or
  // that of a command before it.
  PendingSave last = changed ? shared->save() : shared->last_save();
  shared.release();
  co_await last.written();
}

runtime::Task<void> close_records_left_open(std::shared_ptr<AppContext> context) {
  auto shared = co_await context->shared_state->lock();
  auto& state = shared->state;
  bool changed = false;
  const model::StateFile& file = shared->saver->file();
  if (file.last_load() == model::LoadOutcome::loaded) {
    if (auto saved = last_saved(file.path())) {
      changed = core_switch::close_open_records(state, *saved, std::nullopt);
      if (changed) logger()->info("Closed the connection record the last run left open");
    }
  }
  if (state.active_server_id) {
    state.active_server_id.reset();
    changed = true;
  }
  if (!changed) co_return;
  co_await save_and_release(shared).written();
}

}  // namespace vorna::commands
