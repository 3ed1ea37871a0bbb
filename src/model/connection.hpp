#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorna::model {

// One connection of the history. protocol, core_type and vpn_mode are plain texts: any
// text reads, and nothing interprets them after the record is made.
struct ConnectionRecord {
  std::string server_name;
  std::string server_address;
  std::string protocol;
  std::string core_type;
  std::string vpn_mode;
  std::uint64_t connected_at = 0;
  std::optional<std::uint64_t> disconnected_at;
  std::uint64_t upload_bytes = 0;
  std::uint64_t download_bytes = 0;

  bool operator==(const ConnectionRecord&) const = default;
};

// The history keeps the newest records up to this many after each disconnect.
inline constexpr std::size_t max_kept_sessions = 50;

}  // namespace vorna::model
