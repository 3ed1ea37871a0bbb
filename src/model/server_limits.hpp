#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace vorna::model {

// One paste or one subscription body yields at most this many servers; reading stops at the
// next one. A short link is a few dozen bytes, so a body within the download cap could
// otherwise hold half a million servers and gigabytes of records.
inline constexpr std::size_t max_servers_at_once = 100'000;

// A state holds at most this many servers: at about 1.1 KB a stored server, every state stays
// well under the state file's cap, so no save writes a file the next start cannot load.
inline constexpr std::size_t max_servers_in_state = 300'000;

// "No more than 100000 servers can be added at once": the answer of add_links to a paste
// with more servers than max_servers_at_once.
std::string too_many_at_once_message();

// Whether a state may hold `total` servers once a command has added its own: nothing, or
// "Too many servers: the limit is 300000". The commands that add servers (add_links,
// add_subscription, update_subscription, import_config) ask this before they change the
// state.
std::expected<void, std::string> check_server_total(std::size_t total);

}  // namespace vorna::model
