#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorna::model {

struct Subscription {
  std::string id;
  std::string name;
  std::string url;
  std::vector<std::string> servers;
  std::optional<std::uint64_t> updated_at;

  bool operator==(const Subscription&) const = default;
};

}  // namespace vorna::model
