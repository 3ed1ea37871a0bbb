#include "platform/kde_proxy_choice.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <memory>

namespace vorna::platform {

namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool ends_with_ascii_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equal_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// One entry of NoProxyFor against the host: an address range ("10.0.0.0/8"), an address, or
// a name that matches itself and every name below it (".example.com" and "*.example.com"
// only the names below).
bool exception_matches(std::string_view entry, std::string_view host) {
  if (auto scheme = entry.find("://"); scheme != std::string_view::npos) entry.remove_prefix(scheme + 3);
  if (entry.empty()) return false;
  if (entry.find('/') != std::string_view::npos) {
    std::unique_ptr<GInetAddressMask, ObjectUnref> mask(
        g_inet_address_mask_new_from_string(std::string(entry).c_str(), nullptr));
    std::unique_ptr<GInetAddress, ObjectUnref> address(g_inet_address_new_from_string(std::string(host).c_str()));
    return mask && address && g_inet_address_mask_matches(mask.get(), address.get());
  }
  if (entry.starts_with("*.")) entry.remove_prefix(1);
  if (entry.starts_with('.')) return host.size() > entry.size() && ends_with_ascii_case(host, entry);
  if (equal_ascii_case(host, entry)) return true;
  return host.size() > entry.size() && ends_with_ascii_case(host, entry) && host[host.size() - entry.size() - 1] == '.';
}

bool listed(std::string_view list, std::string_view host) {
  while (!list.empty()) {
    const auto end = list.find_first_of(", ");
    if (exception_matches(trimmed(list.substr(0, end)), host)) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

// "http://host port" (Plasma's form) or "[scheme://]host:port" as a resolver answer.
std::optional<std::string> kde_proxy_answer(std::string_view value, std::string_view default_scheme) {
  value = trimmed(value);
  if (value.empty()) return std::nullopt;
  std::string answer(value);
  if (auto space = answer.rfind(' '); space != std::string::npos) {
    const std::string port = answer.substr(space + 1);
    answer = std::string(trimmed(std::string_view(answer).substr(0, space)));
    if (!port.empty() && port != "0") answer += ":" + port;
  }
  if (answer.find("://") == std::string::npos) answer = std::string(default_scheme) + "://" + answer;
  return answer;
}

std::optional<std::string> value_of(const kioslaverc::Values& values, std::string_view key) {
  auto found = values.find(key);
  if (found == values.end() || !found->second) return std::nullopt;
  return found->second;
}

}  // namespace

std::expected<ProxyChoice, std::string> choose_from_kde_settings(
    const kioslaverc::Values& values, std::string_view scheme, std::string_view host,
    const std::function<std::optional<std::string>(const std::string&)>& variable) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  const std::string type(trimmed(value_of(values, "ProxyType").value_or("0")));
  if (type == "0" || type.empty()) return ProxyChoice{};
  if (type == "2" || type == "3")
    return std::unexpected(std::string(type == "2" ? "KDE's proxy settings name a configuration script (PAC)"
                                                   : "KDE's proxy settings detect the proxy automatically") +
                           ", which downloads cannot follow: set the proxy by hand in the desktop's settings or in "
                           "the http_proxy and https_proxy variables");
  if (type != "1" && type != "4") return std::unexpected("KDE's proxy settings have an unknown proxy type " + type);
  // Type 4 holds the names of the variables in place of the values.
  auto setting = [&](std::string_view key) -> std::optional<std::string> {
    auto value = value_of(values, key);
    if (type == "1" || !value) return value;
    auto name = std::string(trimmed(*value));
    return name.empty() ? std::nullopt : variable(name);
  };
  const auto exceptions = setting("NoProxyFor").value_or("");
  const bool reversed = trimmed(value_of(values, "ReversedException").value_or("false")) == "true";
  if (listed(exceptions, host) != reversed) return ProxyChoice{};
  std::vector<std::string> answers;
  if (auto own = setting(scheme == "https" ? "httpsProxy" : "httpProxy"))
    if (auto answer = kde_proxy_answer(*own, "http")) answers.push_back(std::move(*answer));
  if (auto socks = setting("socksProxy"))
    if (auto answer = kde_proxy_answer(*socks, "socks")) answers.push_back(std::move(*answer));
  return choose_from_resolver_answers(answers);
}

}  // namespace vorna::platform
