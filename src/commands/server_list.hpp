#pragma once

// Operations on the server and subscription lists that several command groups share.
// Identifiers are compared as whole texts; removals keep the order of the rest.

#include <string>
#include <string_view>
#include <vector>

#include "model/results.hpp"
#include "model/server.hpp"
#include "model/subscription.hpp"

namespace vorna::commands {

std::vector<model::ServerSummary> summarize_servers(const std::vector<model::Server>& servers);
std::vector<model::SubscriptionSummary> summarize_subscriptions(const std::vector<model::Subscription>& subscriptions,
                                                                const std::vector<model::Server>& servers);
std::vector<std::string> collect_server_ids(const std::vector<model::Server>& servers);

// Removes every server whose id is `id`.
void remove_server_by_id(std::vector<model::Server>& servers, std::string_view id);
// Removes every entry `id` from one subscription's list of server ids.
void remove_server_id(std::vector<std::string>& server_ids, std::string_view id);
// Removes every server whose subscription_id is `subscription_id`.
void remove_subscription_servers(std::vector<model::Server>& servers, std::string_view subscription_id);
// How many servers remove_subscription_servers would remove.
std::size_t count_subscription_servers(const std::vector<model::Server>& servers, std::string_view subscription_id);
// Removes every subscription whose id is `id`.
void remove_subscription_by_id(std::vector<model::Subscription>& subscriptions, std::string_view id);

// The first server whose id is `id`, or null.
model::Server* find_server(std::vector<model::Server>& servers, std::string_view id);
const model::Server* find_server(const std::vector<model::Server>& servers, std::string_view id);

// The first subscription whose id is `id`, or null.
model::Subscription* find_subscription(std::vector<model::Subscription>& subscriptions, std::string_view id);

}  // namespace vorna::commands
