#pragma once

// Xray-core's statistics service over gRPC from one long-lived client: HTTP/2 on loopback with
// prior knowledge (the service speaks cleartext HTTP/2), one connection kept from one query to
// the next. A process a second (`xray api statsquery`) cost the program a sixth of a processor
// and left an access line a second in the core's log; this costs a request on an open
// connection.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "model/results.hpp"

namespace vorna::core {

// The service's full names, tried in this order: Xray-core's, then that of v2ray 4, its parent,
// whose service has the same methods and messages under its older package name. The one that
// answered is asked first next time.
inline constexpr std::string_view xray_stats_services[] = {"xray.app.stats.command.StatsService",
                                                           "v2ray.core.app.stats.command.StatsService"};

class XrayStatsClient {
 public:
  XrayStatsClient();
  ~XrayStatsClient();
  XrayStatsClient(const XrayStatsClient&) = delete;
  XrayStatsClient& operator=(const XrayStatsClient&) = delete;

  // QueryStats on 127.0.0.1:`port`, the whole exchange within `limit`: the totals of the
  // user-facing inbounds, or the reason there are none. Blocks: run it on the blocking pool.
  // Queries run one at a time. Never throws.
  std::expected<model::TrafficStats, std::string> query(std::uint16_t port, std::chrono::milliseconds limit);

 private:
  struct Curl;
  std::mutex mutex_;
  std::unique_ptr<Curl> curl_;
  std::size_t service_ = 0;
};

}  // namespace vorna::core
