#include "model/results.hpp"

#include <algorithm>

#include "json/writer.hpp"
#include "model/descriptors.hpp"
#include "model/server.hpp"
#include "model/subscription.hpp"

namespace vorna::model {
namespace {

// Assigns in place, so a reused summary keeps the capacity of its texts.
void fill_summary(ServerSummary& out, const Server& server) {
  out.id = server.id;
  out.name = server.name;
  out.address = server.address;
  out.port = server.port;
  out.protocol = protocol_text(server.protocol);
  out.latency_ms = server.latency_ms;
  out.subscription_id = server.subscription_id;
}

}  // namespace

ServerSummary summarize(const Server& server) {
  ServerSummary summary;
  fill_summary(summary, server);
  return summary;
}

std::string server_summaries_json(const std::vector<Server>& servers) {
  // The keys, numbers and punctuation of one summary take about 110 bytes besides its texts;
  // sizing the text once saves a dozen regrowths of a long list.
  std::size_t size = 2;
  for (const Server& server : servers) {
    size += 112 + server.id.size() + server.name.size() + server.address.size() +
            (server.subscription_id ? server.subscription_id->size() : 0);
  }
  json::Writer writer(json::Layout::compact, size);
  writer.begin_array();
  ServerSummary scratch;
  for (const Server& server : servers) {
    fill_summary(scratch, server);
    json::write(writer, scratch);
  }
  writer.end_array();
  return writer.take();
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
