#include "model/json_forms.hpp"

#include <nlohmann/json.hpp>

#include "json/text_reader.hpp"
#include "model/descriptors.hpp"

namespace vorna::model {

template <class T>
std::expected<T, std::string> from_json_text(std::string_view text) {
  return json::read_text<T>(text);
}

template <class T>
std::expected<T, std::string> from_json_text(const json::PaddedText& text) {
  return json::read_text<T>(text);
}

template <class T>
std::expected<T, std::string> from_spent_text(json::PaddedText& text,
                                              const std::function<bool(json::PaddedText&)>& read_again) {
  return json::read_spent_text<T>(text, read_again);
}

template <class T>
std::expected<T, std::string> from_json_value(const nlohmann::json& value) {
  return json::read_value<T>(value);
}

namespace {

// A guess at the size of a state's text, so that writing a large state does not regrow its
// buffer a dozen times. Anything else starts small.
template <class T>
std::size_t text_size_hint(const T&) {
  return 256;
}
std::size_t text_size_hint(const AppState& state) {
  return 4096 + state.servers.size() * 2048 + state.subscriptions.size() * 512 + state.sessions.size() * 384 +
         state.routing_rules.size() * 160;
}

}  // namespace

template <class T>
std::string to_pretty_json(const T& record) {
  return json::write_text(record, json::Layout::pretty, text_size_hint(record));
}

template <class T>
std::string to_compact_json(const T& record) {
  return json::write_text(record, json::Layout::compact);
}

#define VORNA_READABLE(T)                                                         \
  template std::expected<T, std::string> from_json_text<T>(std::string_view);     \
  template std::expected<T, std::string> from_json_text<T>(const json::PaddedText&); \
  template std::expected<T, std::string> from_json_value<T>(const nlohmann::json&); \
  template std::string to_pretty_json<T>(const T&);                               \
  template std::string to_compact_json<T>(const T&);

#define VORNA_WRITABLE(T)                             \
  template std::string to_pretty_json<T>(const T&); \
  template std::string to_compact_json<T>(const T&);

VORNA_READABLE(AppState)
template std::expected<AppState, std::string> from_spent_text<AppState>(
    json::PaddedText&, const std::function<bool(json::PaddedText&)>&);
VORNA_READABLE(Server)
VORNA_READABLE(Subscription)
VORNA_READABLE(Settings)
VORNA_READABLE(RoutingRule)
VORNA_READABLE(ConnectionRecord)
VORNA_READABLE(WsSettings)
VORNA_READABLE(GrpcSettings)
VORNA_READABLE(KcpSettings)
VORNA_READABLE(QuicSettings)
VORNA_READABLE(XHttpSettings)
VORNA_READABLE(HttpUpgradeSettings)
VORNA_READABLE(TlsSettings)
VORNA_READABLE(RealitySettings)
VORNA_READABLE(SshSettings)
VORNA_READABLE(WireGuardSettings)
VORNA_READABLE(WireGuardPeer)
VORNA_READABLE(TunSettings)
VORNA_READABLE(TunPlatform)
VORNA_READABLE(TunHttpProxy)
VORNA_READABLE(std::vector<RoutingRule>)
VORNA_READABLE(std::vector<ConnectionRecord>)
VORNA_READABLE(std::vector<Server>)
VORNA_WRITABLE(ConnectionStatus)
VORNA_WRITABLE(ServerSummary)
VORNA_WRITABLE(SubscriptionSummary)
VORNA_WRITABLE(RoutingConfig)
VORNA_WRITABLE(TrafficStats)
VORNA_WRITABLE(DeviceInfo)
VORNA_WRITABLE(std::vector<ServerSummary>)
VORNA_WRITABLE(std::vector<SubscriptionSummary>)

#undef VORNA_READABLE
#undef VORNA_WRITABLE

}  // namespace vorna::model
