#pragma once

// The two messages of Xray-core's statistics service (StatsService.QueryStats) in gRPC's
// framing: each message behind a flag byte (0: not compressed) and its length in four bytes,
// big-endian; the message in protocol-buffer form.
//   QueryStatsRequest  { string pattern = 1; bool reset = 2; }
//   QueryStatsResponse { repeated Stat stat = 1; }   Stat { string name = 1; int64 value = 2; }

#include <expected>
#include <string>
#include <string_view>

#include "model/results.hpp"

namespace vorna::core {

// The framed request for every counter, none reset: an empty message.
std::string query_stats_request();

// The totals of the user-facing inbounds (user_inbound_direction) in a framed QueryStatsResponse.
// A negative value counts 0; sums wrap around past 2^64-1; unknown fields are passed over. An
// error when the body is not one whole uncompressed message of that form. Reads only inside
// `body`, keeps nothing of it and never throws.
std::expected<model::TrafficStats, std::string> parse_query_stats_reply(std::string_view body);

}  // namespace vorna::core
