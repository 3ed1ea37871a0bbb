// get_servers' text, written straight from the records, against the record-by-record form:
// summarize() of each server in its compact JSON, joined into an array.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/json_forms.hpp"
#include "model/results.hpp"
#include "sample_state.hpp"

namespace vorna::model {
namespace {

std::string record_by_record(const std::vector<Server>& servers) {
  std::string out = "[";
  for (const Server& server : servers) {
    if (out.size() > 1) out += ',';
    out += to_compact_json(summarize(server));
  }
  return out + "]";
}

// Texts the writer must escape or repair, and every presence of the optional fields.
std::vector<Server> awkward_servers() {
  const std::vector<std::string> texts{"",
                                       "plain",
                                       "quote \" backslash \\ slash /",
                                       std::string("controls \x01\x1F\b\t\n\f\r and NUL ") + '\0',
                                       "\x7F delete",
                                       "\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
                                       "ill-formed \xC3( \xE2\x9C \x80 \xF0\x9F\x98",
                                       std::string(5000, 'x') + "\xE2\x9C\x93" + std::string(5000, '"')};
  std::vector<Server> servers;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Server server;
    server.id = texts[i];
    server.name = texts[(i + 1) % texts.size()];
    server.address = texts[(i + 2) % texts.size()];
    server.port = static_cast<std::uint16_t>(i * 9000 + 1);
    server.protocol = static_cast<Protocol>(i % protocol_texts.size());
    if (i % 2 == 0) server.latency_ms = static_cast<std::uint32_t>(i == 0 ? 0 : 4000000000U + i);
    if (i % 3 != 1) server.subscription_id = texts[(i + 3) % texts.size()];
    servers.push_back(std::move(server));
  }
  return servers;
}

TEST(ServerSummariesJson, IsTheRecordByRecordForm) {
  const std::vector<std::vector<Server>> lists{
      {},
      awkward_servers(),
      testing::sample_state(400).servers,
      // Long enough to be written in pieces side by side (as many as the CPUs, up to four),
      // which must join into the same text.
      testing::sample_state(4 * 4096 + 3).servers,
  };
  for (const auto& servers : lists) {
    SCOPED_TRACE(std::to_string(servers.size()) + " servers");
    EXPECT_EQ(server_summaries_json(servers), record_by_record(servers));
  }
  EXPECT_EQ(server_summaries_json({}), "[]");
}

}  // namespace
}  // namespace vorna::model
