#include "system/gnome_plan.hpp"

namespace vorna::system::gnome_plan {

std::string gvariant_string(std::string_view text) {
  std::string literal = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') literal.push_back('\\');
    literal.push_back(c);
  }
  literal.push_back('\'');
  return literal;
}

std::string bypass_list() {
  std::string list = "[";
  for (auto host : bypass_hosts) {
    if (list.size() > 1) list += ", ";
    list += gvariant_string(host);
  }
  return list + "]";
}

ProxyValues ours(std::string_view host, std::uint16_t port) {
  auto quoted_host = gvariant_string(host);
  auto port_text = std::to_string(port);
  return {{"mode", "'manual'"},          {"http_host", quoted_host},   {"http_port", port_text},
          {"https_host", quoted_host},   {"https_port", port_text},    {"ignore_hosts", bypass_list()}};
}

ProxyValues off() { return {{"mode", "'none'"}}; }

Arguments get_arguments(Key key) { return {"get", std::string(key.schema), std::string(key.key)}; }

Arguments set_arguments(Key key, std::string value) {
  return {"set", std::string(key.schema), std::string(key.key), std::move(value)};
}

std::vector<Arguments> apply_runs(const ProxyValues& values) {
  std::vector<Arguments> runs;
  for (const auto& field : fields) {
    auto found = values.find(field.name);
    if (found != values.end() && found->second) runs.push_back(set_arguments(field.key, *found->second));
  }
  return runs;
}

}  // namespace vorna::system::gnome_plan
