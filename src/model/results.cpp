#include "model/results.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "json/pages.hpp"
#include "json/side_by_side.hpp"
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

// Servers worth a piece of get_servers' text on a thread of its own, and the most pieces.
constexpr std::size_t min_piece_servers = 4096;
constexpr std::size_t max_summary_pieces = 8;

// The summaries of `servers` as a JSON array.
std::string summaries_array(std::span<const Server> servers) {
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

}  // namespace

ServerSummary summarize(const Server& server) {
  ServerSummary summary;
  fill_summary(summary, server);
  return summary;
}

std::string server_summaries_json(const std::vector<Server>& servers) {
  // A long list is written in pieces side by side (reading the records, cold after a while, is
  // most of the work), which are then joined: each piece's array without its brackets.
  const std::size_t pieces = json::pieces_for(servers.size(), min_piece_servers, max_summary_pieces);
  if (pieces == 1) return summaries_array(servers);
  std::vector<std::string> texts(pieces);
  json::run_side_by_side(pieces, [&](std::size_t k) {
    const std::size_t from = json::piece_start(servers.size(), pieces, k);
    const std::size_t to = json::piece_start(servers.size(), pieces, k + 1);
    texts[k] = summaries_array(std::span(servers).subspan(from, to - from));
  });
  std::size_t size = 1;
  for (const std::string& text : texts) size += text.size() - 1;  // less its brackets, with a comma or ']'
  std::string joined;
  joined.resize_and_overwrite(size, [&](char* data, std::size_t) {
    json::prepare_for_writing(data, size);
    char* at = data;
    for (std::size_t k = 0; k < texts.size(); ++k) {
      *at++ = k == 0 ? '[' : ',';
      at = std::copy(texts[k].begin() + 1, texts[k].end() - 1, at);
    }
    *at++ = ']';
    return static_cast<std::size_t>(at - data);
  });
  return joined;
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
