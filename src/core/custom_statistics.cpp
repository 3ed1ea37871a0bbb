#include "core/custom_statistics.hpp"

#include <string>
#include <string_view>

#include "core/config_constants.hpp"
#include "core/custom_owned.hpp"
#include "core/xray_config.hpp"

namespace vorna::core::manager {
namespace {

using nlohmann::json;

// The members of an object that the core reads as `name` (its decoder folds case).
template <typename Visit>
void each_member(json& object, std::string_view name, Visit visit) {
  for (auto& [key, value] : object.items())
    if (same_field(key, name)) visit(value);
}

bool names(const json& value, std::string_view tag) {
  if (value.is_string()) return value.get_ref<const std::string&>() == tag;
  if (!value.is_array()) return false;
  for (const auto& element : value)
    if (element.is_string() && element.get_ref<const std::string&>() == tag) return true;
  return false;
}

// Whether any member `name` of the object (a tag is compared exactly, as the core does) names `tag`.
bool member_names(const json& object, std::string_view name, std::string_view tag) {
  if (!object.is_object()) return false;
  for (const auto& [key, value] : object.items())
    if (same_field(key, name) && names(value, tag)) return true;
  return false;
}

bool outbound_reaches_service(const json& outbound) {
  if (member_names(outbound, "tag", xray_api_tag) || member_names(outbound, "tag", xray_api_inbound_tag)) return true;
  if (!outbound.is_object()) return false;
  for (const auto& [key, settings] : outbound.items())
    if (same_field(key, "settings") && member_names(settings, "inboundTag", xray_api_inbound_tag)) return true;
  return false;
}

bool rule_reaches_service(const json& rule) {
  return member_names(rule, "outboundTag", xray_api_tag) || member_names(rule, "inboundTag", xray_api_inbound_tag);
}

void drop_from_arrays(json& document, std::string_view member, bool (*reaches)(const json&)) {
  each_member(document, member, [&](json& list) {
    if (list.is_array()) std::erase_if(list.get_ref<json::array_t&>(), reaches);
  });
}

// The service's rule first in every rule list the core may read; the user's rules that name
// the service go.
void put_rule_first(json& routing) {
  bool has_rules = false;
  each_member(routing, "rules", [&](json& rules) {
    has_rules = true;
    if (rules.is_null()) rules = json::array();
    if (!rules.is_array()) return;  // the core refuses the document as it stands
    auto& list = rules.get_ref<json::array_t&>();
    std::erase_if(list, rule_reaches_service);
    list.insert(list.begin(), xray::api_rule());
  });
  if (!has_rules) routing["rules"] = json::array({xray::api_rule()});
}

}  // namespace

void add_statistics_service(json& document, std::uint16_t socks_port, std::uint16_t http_port,
                            std::uint16_t stats_port) {
  document["inbounds"] = json::array(
      {xray::socks_inbound(socks_port), xray::http_inbound(http_port), xray::api_inbound(stats_port)});
  document["api"] = xray::api_block();
  drop_from_arrays(document, "outbounds", outbound_reaches_service);

  bool has_routing = false;
  each_member(document, "routing", [&](json& routing) {
    has_routing = true;
    if (routing.is_null()) routing = json::object();
    if (routing.is_object()) put_rule_first(routing);
  });
  if (!has_routing) document["routing"] = json{{"rules", json::array({xray::api_rule()})}};
}

}  // namespace vorna::core::manager
