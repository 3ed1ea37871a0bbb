#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/routing.hpp"

namespace vorna::model {

struct AppState;
struct Server;
struct Subscription;

struct ConnectionStatus {
  bool connected = false;
  std::optional<std::string> server_name;
  std::string core_type;
  std::uint16_t socks_port = 0;
  std::uint16_t http_port = 0;
  // The latest core ended by itself after it had started (a crash, a kill): the connection
  // was lost, not ended by the user. False again after the next connect or disconnect.
  bool connection_lost = false;
  // After the first connect where no system proxy settings can be switched: the address the
  // user must set by hand, told once.
  std::optional<std::string> manual_proxy;
  bool operator==(const ConnectionStatus&) const = default;
};

struct ServerSummary {
  std::string id;
  std::string name;
  std::string address;
  std::uint16_t port = 0;
  std::string protocol;
  std::optional<std::uint32_t> latency_ms;
  std::optional<std::string> subscription_id;
  bool operator==(const ServerSummary&) const = default;
};

struct SubscriptionSummary {
  std::string id;
  std::string name;
  std::string url;
  std::uint64_t server_count = 0;
  std::optional<std::uint64_t> updated_at;
  bool operator==(const SubscriptionSummary&) const = default;
};

struct RoutingConfig {
  std::vector<RoutingRule> rules;
  std::string default_route;
  bool operator==(const RoutingConfig&) const = default;
};

struct TrafficStats {
  std::uint64_t upload = 0;
  std::uint64_t download = 0;
  bool operator==(const TrafficStats&) const = default;
};

ServerSummary summarize(const Server& server);
// The compact JSON array of the servers' summaries, the same text as writing summarize() of
// each, without keeping a copy of every summary on the way (get_servers on a long list).
std::string server_summaries_json(const std::vector<Server>& servers);
// Counts the stored servers whose subscription_id equals the subscription's id.
SubscriptionSummary summarize(const Subscription& subscription, const std::vector<Server>& servers);

}  // namespace vorna::model
