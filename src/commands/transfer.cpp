#include "commands/transfer.hpp"

#include <string>

#include "model/export_import.hpp"
#include "model/server_limits.hpp"

namespace vorna::commands::transfer {

runtime::Task<Result> export_config(TaskCall call) {
  auto locked = co_await call.ctx().shared_state->lock();
  // Written under the lock: one consistent snapshot, the same bytes a save writes.
  std::string text = model::export_config_text(locked->state);
  locked.release();
  co_return text_result(text);
}

runtime::Task<Result> import_config(TaskCall call) {
  // Read before the lock; a text that does not read changes nothing.
  auto imported = model::read_import_text(call.args.text("data"));
  if (!imported) co_return failure(std::move(imported.error()));
  auto locked = co_await call.ctx().shared_state->lock();
  auto room = model::check_server_total(locked->state.servers.size() +
                                        model::count_new_servers(locked->state, *imported));
  if (!room) co_return failure(std::move(room.error()));
  model::ImportSummary summary = model::merge_import(locked->state, std::move(*imported));
  co_await save_and_release(locked).written();
  co_return text_result("Imported " + std::to_string(summary.servers_in_text) + " servers, " +
                        std::to_string(summary.subscriptions_in_text) + " subscriptions");
}

}  // namespace vorna::commands::transfer
