#include "model/results.hpp"

#include <algorithm>
#include <string_view>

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
  // Besides its texts, one summary takes at most this: keys, punctuation, the widest numbers and
  // a comma. Sizing the text once (it falls short only for texts with escapes) saves the copy of
  // the whole text that a regrowth near the end of a long list would cost.
  static constexpr std::string_view widest =
      R"({"id":"","name":"","address":"","port":65535,"protocol":"","latency_ms":4294967295,"subscription_id":null},)";
  std::size_t size = 2;
  for (const Server& server : servers) {
    size += widest.size() + server.id.size() + server.name.size() + server.address.size() +
            protocol_text(server.protocol).size() + (server.subscription_id ? server.subscription_id->size() : 0);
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
