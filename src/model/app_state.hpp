#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/connection.hpp"
#include "model/enums.hpp"
#include "model/routing.hpp"
#include "model/server.hpp"
#include "model/settings.hpp"
#include "model/subscription.hpp"

namespace vorna::model {

struct AppState {
  std::vector<Server> servers;
  std::vector<Subscription> subscriptions;
  std::optional<std::string> active_server_id;
  CoreType selected_core = CoreType::SingBox;
  Settings settings = Settings::make_default();
  std::vector<ConnectionRecord> sessions;
  std::vector<RoutingRule> routing_rules;
  std::string default_route;
  bool onboarding_completed = false;

  bool operator==(const AppState&) const = default;
};

// The state that stands in for a missing or unreadable state.json. Its default_route is
// the empty text (a stored text without the key reads as "proxy").
AppState fresh_state();

}  // namespace vorna::model
