#include "core/own_traffic_lines.hpp"

#include "core/config_constants.hpp"

namespace vorna::core {

namespace {

// The route an access line ends with: "[api]" (v2ray) or "[api-in -> api]" / "[api-in >> api]"
// (Xray-core), trailing blanks allowed.
bool routes_to_stats_service(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  if (!line.ends_with(']')) return false;
  auto open = line.rfind('[');
  if (open == std::string_view::npos) return false;
  auto route = line.substr(open + 1, line.size() - open - 2);
  for (std::string_view arrow : {" -> ", " >> "}) {
    if (auto at = route.rfind(arrow); at != std::string_view::npos) route = route.substr(at + arrow.size());
  }
  return route == xray_api_tag;
}

// The source of an access line: the word before " accepted " or " rejected ", after an
// optional "from ", with an optional "tcp:" or "udp:".
std::string_view source_before(std::string_view line, std::size_t verb) {
  auto head = line.substr(0, verb);
  auto start = head.rfind(' ');
  auto source = start == std::string_view::npos ? head : head.substr(start + 1);
  for (std::string_view network : {"tcp:", "udp:"}) {
    if (source.starts_with(network)) source.remove_prefix(network.size());
  }
  return source;
}

bool is_loopback_source(std::string_view source) {
  return source.starts_with("127.") || source.starts_with("[::1]:");
}

}  // namespace

bool is_own_traffic_line(std::string_view line) {
  if (auto verb = line.find(" accepted "); verb != std::string_view::npos) {
    return is_loopback_source(source_before(line, verb)) && routes_to_stats_service(line);
  }
  if (auto verb = line.find(" rejected "); verb != std::string_view::npos) {
    return is_loopback_source(source_before(line, verb)) &&
           line.find("insufficient header", verb) != std::string_view::npos;
  }
  return false;
}

}  // namespace vorna::core
