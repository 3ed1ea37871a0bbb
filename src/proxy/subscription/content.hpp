#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "model/server.hpp"
#include "model/server_limits.hpp"

namespace vorna::proxy::subscription {

// A text that holds more servers than the reader was allowed to take; reading stopped at the
// first one past the limit.
struct TooManyServers {
  std::size_t limit = 0;
};

using ContentServers = std::expected<std::vector<model::Server>, TooManyServers>;

// Any text that may hold servers (a subscription body, pasted links) to its servers in text
// order: base64 of a list (three strict decoders), a plain list of share links one a line, or
// a JSON document of core configurations. What does not read yields nothing; the only
// failure is a text with more than `max_servers` servers.
ContentServers parse_subscription_content(std::string_view text,
                                          std::size_t max_servers = model::max_servers_at_once);

// The servers of a JSON document: each object element of an array, rewritten as compact JSON
// with sorted keys, or a lone object as its trimmed text, through the custom-JSON parser.
ContentServers parse_json_subscription(std::string_view text, std::size_t max_servers = model::max_servers_at_once);

// Yields, one at a time, the servers of the lines the share-link dispatcher accepts. Lines end
// at a line feed (a carriage return before it belongs to the break); blank lines and lines
// starting with "#" after trimming are skipped; refused lines are dropped silently. Views the
// text, which must outlive the reader.
class ShareLinkLines {
 public:
  explicit ShareLinkLines(std::string_view text) : rest_(text) {}
  std::optional<model::Server> next();

 private:
  std::string_view rest_;
};

inline ShareLinkLines share_link_lines(std::string_view text) { return ShareLinkLines(text); }

}  // namespace vorna::proxy::subscription
