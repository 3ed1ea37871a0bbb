#include "model/server_limits.hpp"

namespace vorna::model {

std::string too_many_at_once_message() {
  return "No more than " + std::to_string(max_servers_at_once) + " servers can be added at once";
}

std::expected<void, std::string> check_server_total(std::size_t total) {
  if (total > max_servers_in_state)
    return std::unexpected("Too many servers: the limit is " + std::to_string(max_servers_in_state));
  return {};
}

}  // namespace vorna::model
