#include "commands/subscriptions.hpp"

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/server_list.hpp"
#include "model/clock.hpp"
#include "model/server_limits.hpp"
#include "model/spare_room.hpp"
#include "proxy/subscription/download.hpp"

namespace vorna::commands::subscriptions {
namespace {

void append_servers(std::vector<model::Server>& stored, std::vector<model::Server>& added) {
  stored.insert(stored.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
}

}  // namespace

runtime::Task<Result> get_subscriptions(TaskCall call) {
  auto locked = co_await call.ctx().shared_state->lock();
  auto summaries = summarize_subscriptions(locked->state.subscriptions, locked->state.servers);
  locked.release();
  co_return record_result(summaries);
}

runtime::Task<Result> add_subscription(TaskCall call) {
  auto& shared = *call.ctx().shared_state;
  bool hwid_enabled = false;
  {
    auto locked = co_await shared.lock();
    hwid_enabled = locked->state.settings.hwid_enabled;
  }
  // The download runs with no lock held; an empty name is handed on and means none there.
  std::string url = call.args.text("url");
  std::optional<std::string> name = call.args.optional_text("name");
  auto fetched = co_await proxy::subscription::fetch_subscription(call.runtime.downloads, std::move(url),
                                                                  std::move(name), hwid_enabled);
  if (!fetched) co_return failure("Failed to fetch subscription: " + fetched.error());
  if (fetched->servers.empty()) co_return failure("Subscription returned no servers");
  auto summaries = summarize_servers(fetched->servers);

  auto locked = co_await shared.lock();
  auto room = model::check_server_total(locked->state.servers.size() + fetched->servers.size());
  if (!room) co_return failure(std::move(room.error()));
  append_servers(locked->state.servers, fetched->servers);
  locked->state.subscriptions.push_back(std::move(fetched->subscription));
  co_await save_and_release(locked).written();
  co_return record_result(summaries);
}

runtime::Task<Result> update_subscription(TaskCall call) {
  const std::string& id = call.args.text("subscriptionId");
  auto& shared = *call.ctx().shared_state;
  std::string url;
  std::string name;
  bool hwid_enabled = false;
  {
    auto locked = co_await shared.lock();
    const model::Subscription* subscription = find_subscription(locked->state.subscriptions, id);
    if (subscription == nullptr) co_return failure("Subscription not found");
    url = subscription->url;
    name = subscription->name;
    hwid_enabled = locked->state.settings.hwid_enabled;
  }
  // The stored name is handed on as the name, so a non-empty one stays.
  std::optional<std::string> given_name = std::move(name);
  auto fetched = co_await proxy::subscription::fetch_subscription(call.runtime.downloads, std::move(url),
                                                                  std::move(given_name), hwid_enabled);
  if (!fetched) co_return failure("Failed to update subscription: " + fetched.error());
  // Only an empty body empties a subscription; any other body without a server is no list
  // and must not cost the user the servers they have.
  if (fetched->servers.empty() && !fetched->blank_body) co_return failure("Subscription returned no servers");

  auto locked = co_await shared.lock();
  model::AppState& state = locked->state;
  // Deleted while the download ran: storing the servers now would leave them in no list the
  // interface can show or delete.
  model::Subscription* subscription = find_subscription(state.subscriptions, id);
  if (subscription == nullptr) co_return failure("Subscription not found");
  auto room = model::check_server_total(state.servers.size() - count_subscription_servers(state.servers, id) +
                                        fetched->servers.size());
  if (!room) co_return failure(std::move(room.error()));

  remove_subscription_servers(state.servers, id);
  for (model::Server& server : fetched->servers) server.subscription_id = id;
  auto summaries = summarize_servers(fetched->servers);
  subscription->servers = collect_server_ids(fetched->servers);
  subscription->updated_at = model::unix_seconds_now();
  subscription->name = std::move(fetched->subscription.name);
  append_servers(state.servers, fetched->servers);
  co_await save_and_release(locked).written();
  co_return record_result(summaries);
}

runtime::Task<Result> delete_subscription(TaskCall call) {
  const std::string& id = call.args.text("subscriptionId");
  auto locked = co_await call.ctx().shared_state->lock();
  // Servers go by their own subscription_id, not by the subscription's list.
  remove_subscription_servers(locked->state.servers, id);
  // The list's room goes back with the servers (the arenas are trimmed after the answer).
  model::release_spare_room(locked->state.servers);
  remove_subscription_by_id(locked->state.subscriptions, id);
  co_await save_and_release(locked).written();
  co_return null_result();
}

}  // namespace vorna::commands::subscriptions
