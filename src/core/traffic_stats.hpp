#pragma once

// Reading the traffic totals of a running core: sing-box through its local control
// interface (HTTP GET /connections). Xray-core's come from its statistics service over gRPC
// (xray_stats_client.hpp). The parser is pure; the fetch helpers never throw.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "model/results.hpp"

namespace vorna::core {

// The body of GET /connections: "uploadTotal" (else "upload_total") and "downloadTotal"
// (else "download_total") of the top-level object, each counted only when a non-negative
// JSON integer. A body that is not an object gives zeros. An error when the body is not JSON.
// Read as a stream of events, keeping nothing of the connections list: its memory does not
// grow with the number of connections.
std::expected<model::TrafficStats, std::string> parse_singbox_connections(std::string_view body);

// The largest reply of sing-box's GET /connections that is read. One connection takes some
// 400 bytes there (more with long host names or process paths), so 64 MiB holds well over a
// hundred thousand: far more than a desktop keeps open.
inline constexpr std::size_t singbox_connections_cap = 64 * 1024 * 1024;

struct FetchFailure {
  std::string text;       // curl's text
  bool over_cap = false;  // the body outgrew the cap and was not read to its end
};

// GET of `url` with no proxy at all (neither a configured one nor the environment's) and a
// limit on the whole exchange, with "Authorization: Bearer <bearer>" unless `bearer` is
// empty. The status is not looked at. The body is read up to `cap` bytes.
std::expected<std::string, FetchFailure> fetch_without_proxy(const std::string& url, std::chrono::milliseconds limit,
                                                             std::string_view bearer = {},
                                                             std::size_t cap = singbox_connections_cap);

}  // namespace vorna::core
