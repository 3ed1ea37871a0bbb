#pragma once

// Reading the traffic totals of a running core: sing-box through its local control
// interface (HTTP GET /connections). Xray-core's come from its statistics service over gRPC
// (xray_stats_client.hpp); the manager no longer runs `xray api statsquery`, whose output
// parse_xray_stats reads. The parsers are pure; the fetch helpers never throw.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "model/results.hpp"

namespace vorna::core {

// The body of GET /connections: "uploadTotal" (else "upload_total") and "downloadTotal"
// (else "download_total"), each counted only when a non-negative JSON integer. A body that
// is not an object gives zeros. An error (the parser's description) when the body is not JSON.
std::expected<model::TrafficStats, std::string> parse_singbox_connections(std::string_view body);

// A counter text of the statistics query: an optional "+", then one or more decimal digits
// whose value is at most 18446744073709551615; nothing else (no blanks, no "-").
std::optional<std::uint64_t> parse_counter_text(std::string_view text);

// The output of `xray api statsquery` (decoded lossily as UTF-8). Only the counters of the
// user-facing inbounds count: "inbound>>>socks-in>>>traffic>>>uplink" and its "http-in" and
// "downlink" siblings. Outbound counters carry the same bytes again, and the statistics
// service's own inbound carries the queries themselves, so summing every counter would count
// traffic twice and show traffic on an idle connection. Values are texts or non-negative
// integers; other values count 0. Sums wrap around past 2^64-1. Output that is not JSON, or
// has no "stat" array, gives zeros.
model::TrafficStats parse_xray_stats(std::string_view output);

// GET of `url` with no proxy at all (neither a configured one nor the environment's) and a
// limit on the whole exchange. The status is not looked at. The error is curl's text.
std::expected<std::string, std::string> fetch_without_proxy(const std::string& url, std::chrono::milliseconds limit);

}  // namespace vorna::core
