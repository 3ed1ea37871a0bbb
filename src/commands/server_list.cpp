#include "commands/server_list.hpp"

#include <algorithm>
#include <utility>

namespace vorna::commands {

std::vector<model::ServerSummary> summarize_servers(const std::vector<model::Server>& servers) {
  std::vector<model::ServerSummary> summaries;
  summaries.reserve(servers.size());
  for (const model::Server& server : servers) summaries.push_back(model::summarize(server));
  return summaries;
}

std::vector<model::SubscriptionSummary> summarize_subscriptions(const std::vector<model::Subscription>& subscriptions,
                                                                const std::vector<model::Server>& servers) {
  std::vector<model::SubscriptionSummary> summaries;
  summaries.reserve(subscriptions.size());
  for (const model::Subscription& subscription : subscriptions) summaries.push_back(model::summarize(subscription, servers));
  return summaries;
}

std::vector<std::string> collect_server_ids(const std::vector<model::Server>& servers) {
  std::vector<std::string> ids;
  ids.reserve(servers.size());
  for (const model::Server& server : servers) ids.push_back(server.id);
  return ids;
}

void remove_server_by_id(std::vector<model::Server>& servers, std::string_view id) {
  std::erase_if(servers, [&](const model::Server& server) { return server.id == id; });
}

void remove_server_id(std::vector<std::string>& server_ids, std::string_view id) {
  std::erase_if(server_ids, [&](const std::string& entry) { return entry == id; });
}

namespace {

bool belongs_to(const model::Server& server, std::string_view subscription_id) {
  return server.subscription_id.has_value() && *server.subscription_id == subscription_id;
}

}  // namespace

void remove_subscription_servers(std::vector<model::Server>& servers, std::string_view subscription_id) {
  std::erase_if(servers, [&](const model::Server& server) { return belongs_to(server, subscription_id); });
}

std::size_t count_subscription_servers(const std::vector<model::Server>& servers, std::string_view subscription_id) {
  return static_cast<std::size_t>(
      std::ranges::count_if(servers, [&](const model::Server& server) { return belongs_to(server, subscription_id); }));
}

void remove_subscription_by_id(std::vector<model::Subscription>& subscriptions, std::string_view id) {
  std::erase_if(subscriptions, [&](const model::Subscription& subscription) { return subscription.id == id; });
}

const model::Server* find_server(const std::vector<model::Server>& servers, std::string_view id) {
  auto it = std::ranges::find(servers, id, &model::Server::id);
  return it == servers.end() ? nullptr : &*it;
}

model::Server* find_server(std::vector<model::Server>& servers, std::string_view id) {
  return const_cast<model::Server*>(find_server(std::as_const(servers), id));
}

model::Subscription* find_subscription(std::vector<model::Subscription>& subscriptions, std::string_view id) {
  auto it = std::find_if(subscriptions.begin(), subscriptions.end(),
                         [&](const model::Subscription& subscription) { return subscription.id == id; });
  return it == subscriptions.end() ? nullptr : &*it;
}

}  // namespace vorna::commands
