#pragma once

#include <string_view>

namespace vorna::core {

// Whether a line of Xray-core's output (or of its parent v2ray's) records traffic this program
// caused itself rather than the user's: the access line of each statistics query (routed to
// the statistics service's outbound, "[api]", "[api-in -> api]" or "[api-in >> api]"), and the
// rejection a health probe leaves (a loopback connection closed before its first byte:
// "insufficient header"). Such lines would fill the log at one a second and push the user's
// own connections out of it. Any other line, also every sing-box line, is kept.
bool is_own_traffic_line(std::string_view line);

}  // namespace vorna::core
