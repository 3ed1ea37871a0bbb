/*
 * Splits a counter name at ">>>" into exactly four parts and gives up, down or none by comparing
 * them. The parts are views into the caller's text, so nothing is copied or kept.
 */
#include "core/xray_counters.hpp"

#include <array>

#include "core/config_constants.hpp"

namespace vorna::core {

CounterDirection user_inbound_direction(std::string_view name) {
  constexpr std::string_view separator = ">>>";
  std::array<std::string_view, 4> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto at = name.find(separator);
    // The fourth part is the whole remainder, so a name with a further separator is turned away.
    if (i + 1 == parts.size()) {
      if (at != std::string_view::npos) return CounterDirection::none;
      parts[i] = name;
      break;
    }
    if (at == std::string_view::npos) return CounterDirection::none;
    parts[i] = name.substr(0, at);
    name.remove_prefix(at + separator.size());
  }
  if (parts[0] != "inbound" || parts[2] != "traffic") return CounterDirection::none;
  if (parts[1] != socks_inbound_tag && parts[1] != http_inbound_tag) return CounterDirection::none;
  if (parts[3] == "uplink") return CounterDirection::up;
  if (parts[3] == "downlink") return CounterDirection::down;
  return CounterDirection::none;
}

}  // namespace vorna::core
