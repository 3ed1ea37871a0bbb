#include "commands/servers.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "commands/server_list.hpp"
#include "model/server_limits.hpp"
#include "proxy/subscription/content.hpp"

namespace vorna::commands::servers {

runtime::Task<Result> get_servers(TaskCall call) {
  auto locked = co_await call.ctx().shared_state->lock();
  // Written under the lock straight from the records: no copy of the list is kept.
  co_return JsonText{model::server_summaries_json(locked->state.servers)};
}

runtime::Task<Result> add_links(TaskCall call) {
  // Reading a long paste holds no lock, so other commands go on meanwhile.
  auto parsed = proxy::subscription::parse_subscription_content(call.args.text("links"));
  if (!parsed) co_return failure(model::too_many_at_once_message());
  std::vector<model::Server>& added = *parsed;
  if (added.empty()) co_return failure("No valid links found");
  std::vector<model::ServerSummary> summaries = summarize_servers(added);

  auto locked = co_await call.ctx().shared_state->lock();
  auto& stored = locked->state.servers;
  auto room = model::check_server_total(stored.size() + added.size());
  if (!room) co_return failure(std::move(room.error()));
  stored.insert(stored.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  co_await save_and_release(locked).written();
  co_return record_result(summaries);
}

runtime::Task<Result> remove_server(TaskCall call) {
  const std::string& id = call.args.text("serverId");
  auto locked = co_await call.ctx().shared_state->lock();
  model::AppState& state = locked->state;
  remove_server_by_id(state.servers, id);
  for (model::Subscription& subscription : state.subscriptions) remove_server_id(subscription.servers, id);
  // Saved also when nothing matched.
  co_await save_and_release(locked).written();
  co_return null_result();
}

}  // namespace vorna::commands::servers
