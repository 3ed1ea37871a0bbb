#pragma once

#include <string_view>

namespace vorna::core {

enum class CounterDirection { none, up, down };

// Which of Xray-core's traffic counters count as the user's: "inbound>>>socks-in>>>traffic>>>uplink"
// and its "http-in" and "downlink" siblings. Outbound counters carry the same bytes again, and
// the statistics service's own inbound carries the queries themselves, so summing every counter
// would count traffic twice and show traffic on an idle connection.
CounterDirection user_inbound_direction(std::string_view name);

}  // namespace vorna::core
