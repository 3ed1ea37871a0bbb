#pragma once

#include <string>
#include <vector>

#include "model/enums.hpp"

namespace vorna::model {

struct RoutingRule {
  std::string id;
  std::string domain;
  RuleAction action = RuleAction::proxy;
  bool enabled = true;

  bool operator==(const RoutingRule&) const = default;
};

// Only the exact text "direct" sends unmatched traffic directly.
inline bool default_route_is_direct(const std::string& default_route) { return default_route == "direct"; }

}  // namespace vorna::model
