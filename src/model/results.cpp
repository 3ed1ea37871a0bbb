#include "model/results.hpp"

#include <algorithm>

#include "model/server.hpp"
#include "model/subscription.hpp"

namespace vorna::model {

ServerSummary summarize(const Server& server) {
  return ServerSummary{
      .id = server.id,
      .name = server.name,
      .address = server.address,
      .port = server.port,
      .protocol = std::string(protocol_text(server.protocol)),
      .latency_ms = server.latency_ms,
      .subscription_id = server.subscription_id,
  };
}

SubscriptionSummary summarize(const Subscription& subscription, const std::vector<Server>& servers) {
  auto count = std::count_if(servers.begin(), servers.end(), [&](const Server& s) {
    return s.subscription_id.has_value() && *s.subscription_id == subscription.id;
  });
  return SubscriptionSummary{
      .id = subscription.id,
      .name = subscription.name,
      .url = subscription.url,
      .server_count = static_cast<std::uint64_t>(count),
      .updated_at = subscription.updated_at,
  };
}

}  // namespace vorna::model
