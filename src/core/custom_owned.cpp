#include "core/custom_owned.hpp"

#include <array>
#include <string>

namespace vorna::core::manager {
namespace {

using nlohmann::json;

constexpr std::array singbox_rules{
    DocumentRule{"$schema", "", "", Keeping::user, "a link to the JSON schema, read by editors only"},
    DocumentRule{"log", "", "", Keeping::user, "the level and timestamps of the output, which the program collects"},
    DocumentRule{"log", "output", "", Keeping::dropped, "writes the log to a file the document names"},
    DocumentRule{"outbounds", "", "", Keeping::user, "the servers and how to reach them"},
    DocumentRule{"outbounds", "", "tor", Keeping::dropped,
                 "starts a Tor program the document names, with its own data folder, options and ports"},
    DocumentRule{"endpoints", "", "", Keeping::user, "WireGuard endpoints: the server and how to reach it"},
    DocumentRule{"endpoints", "listen_port", "", Keeping::dropped, "a UDP listener of the endpoint's own"},
    DocumentRule{"endpoints", "", "tailscale", Keeping::dropped,
                 "joins a tailnet: keeps a state folder, calls its control server, can serve as an exit node"},
    DocumentRule{"certificate", "", "", Keeping::user, "the certificate store that checks the servers (read only)"},
    DocumentRule{"inbounds", "", "", Keeping::program, "the local SOCKS and HTTP inbounds (and TUN); others listen"},
    DocumentRule{"dns", "", "", Keeping::program, "the program's DNS block"},
    DocumentRule{"route", "", "", Keeping::program, "the program's route block (remote rule sets are downloads)"},
    DocumentRule{"experimental", "", "", Keeping::program,
                 "only the program's clash_api on the loopback with its secret: cache_file writes a file, "
                 "v2ray_api and another clash_api listen, external_ui serves a folder and downloads one"},
    DocumentRule{"services", "", "", Keeping::dropped, "services that listen (DERP, resolved, SSM API and others)"},
    DocumentRule{"ntp", "", "", Keeping::dropped, "an NTP client that calls out on its own and can set the clock"},
    DocumentRule{"certificate_providers", "", "", Keeping::dropped,
                 "ACME and other providers: call out on their own and write certificates"},
    DocumentRule{"http_clients", "", "", Keeping::dropped, "clients for the core's own downloads"},
    DocumentRule{"network_namespaces", "", "", Keeping::dropped, "creates network namespaces"},
};

constexpr std::array xray_rules{
    DocumentRule{"version", "", "", Keeping::user, "the core versions the document is meant for, checked at start"},
    DocumentRule{"log", "", "", Keeping::user, "the level of the output, which the program collects"},
    DocumentRule{"log", "access", "", Keeping::dropped, "writes the access log to a file the document names"},
    DocumentRule{"log", "error", "", Keeping::dropped, "writes the error log to a file the document names"},
    DocumentRule{"dns", "", "", Keeping::user, "the resolvers (the program's when the document has none)"},
    DocumentRule{"routing", "", "", Keeping::user, "the routing rules and balancers"},
    DocumentRule{"outbounds", "", "", Keeping::user, "the servers and how to reach them"},
    DocumentRule{"outbounds", "streamSettings/tlsSettings/masterKeyLog", "", Keeping::dropped,
                 "writes the TLS session keys to a file the document names"},
    DocumentRule{"outbounds", "streamSettings/realitySettings/masterKeyLog", "", Keeping::dropped,
                 "writes the REALITY session keys to a file the document names"},
    DocumentRule{"transport", "", "", Keeping::user, "transport settings shared by the outbounds (older cores)"},
    DocumentRule{"fakedns", "", "", Keeping::user, "the address pools of FakeDNS"},
    DocumentRule{"observatory", "", "", Keeping::user,
                 "probes the document's own outbounds, through them, for its balancers"},
    DocumentRule{"burstObservatory", "", "", Keeping::user,
                 "probes the document's own outbounds, through them, for its balancers"},
    DocumentRule{"inbounds", "", "", Keeping::program, "the local SOCKS and HTTP inbounds; others listen"},
    DocumentRule{"stats", "", "", Keeping::program, "the traffic counters, as the builder writes them"},
    DocumentRule{"policy", "", "", Keeping::program, "the counters switched on, as the builder writes them"},
    DocumentRule{"api", "", "", Keeping::dropped,
                 "gRPC control services (handlers, logger, statistics) on a listener the document names"},
    DocumentRule{"reverse", "", "", Keeping::dropped, "bridges and portals: serve connections from the far side"},
    DocumentRule{"metrics", "", "", Keeping::dropped, "an HTTP listener with the statistics and debug pages"},
};

// A name as Go's decoder folds it: ASCII letters in lower case, and the two letters outside
// ASCII that Unicode folds onto ASCII ones, the Kelvin sign (k) and the long s (s).
std::string folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (name.substr(i, 2) == "\xC5\xBF") {  // U+017F
      out += 's';
      i += 1;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A
      out += 'k';
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void erase_fields(json& object, std::string_view name) {
  for (auto it = object.begin(); it != object.end();) {
    if (same_field(it.key(), name)) {
      it = object.erase(it);
    } else {
      ++it;
    }
  }
}

void erase_inside(json& value, std::span<const std::string_view> keys) {
  if (!value.is_object() || keys.empty()) return;
  if (keys.size() == 1) {
    erase_fields(value, keys.front());
    return;
  }
  for (auto& [key, inner] : value.items())
    if (same_field(key, keys.front())) erase_inside(inner, keys.subspan(1));
}

bool has_type(const json& element, std::string_view type) {
  if (!element.is_object()) return false;
  for (const auto& [key, value] : element.items())
    if (same_field(key, "type") && value.is_string() && same_field(value.get_ref<const std::string&>(), type))
      return true;
  return false;
}

void apply_inner_row(json& member, const DocumentRule& rule) {
  if (!rule.type.empty()) {
    if (!member.is_array()) return;
    std::erase_if(member.get_ref<json::array_t&>(), [&](const json& element) { return has_type(element, rule.type); });
    return;
  }
  const auto keys = inside_keys(rule.inside);
  if (member.is_array()) {
    for (auto& element : member) erase_inside(element, keys);
  } else {
    erase_inside(member, keys);
  }
}

const DocumentRule* member_row(std::span<const DocumentRule> rules, std::string_view member) {
  for (const auto& rule : rules)
    if (rule.inside.empty() && rule.type.empty() && same_field(rule.member, member)) return &rule;
  return nullptr;
}

}  // namespace

std::span<const DocumentRule> custom_document_rules(model::CoreType core) {
  if (core == model::CoreType::Xray) return xray_rules;
  return singbox_rules;
}

std::vector<std::string_view> inside_keys(std::string_view inside) {
  std::vector<std::string_view> keys;
  while (!inside.empty()) {
    const auto slash = inside.find('/');
    keys.push_back(inside.substr(0, slash));
    if (slash == std::string_view::npos) break;
    inside.remove_prefix(slash + 1);
  }
  return keys;
}

bool same_field(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

void keep_user_members(json& document, model::CoreType core) {
  if (!document.is_object()) return;
  const auto rules = custom_document_rules(core);
  for (auto it = document.begin(); it != document.end();) {
    const DocumentRule* row = member_row(rules, it.key());
    if (row == nullptr || row->keeping != Keeping::user) {
      it = document.erase(it);
      continue;
    }
    for (const auto& rule : rules)
      if ((!rule.inside.empty() || !rule.type.empty()) && same_field(rule.member, it.key())) apply_inner_row(*it, rule);
    ++it;
  }
}

}  // namespace vorna::core::manager
