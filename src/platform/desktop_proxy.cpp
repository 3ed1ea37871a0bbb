#include "platform/desktop_proxy.hpp"

#include <gio/gio.h>

#include <array>
#include <cstdlib>
#include <memory>

namespace vorna::platform {
namespace {

bool variable_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool starts_with_ascii_lower(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

struct StrvFree {
  void operator()(gchar** list) const { g_strfreev(list); }
};

}  // namespace

bool environment_names_proxy(std::string_view scheme) {
  // libcurl reads no HTTP_PROXY in upper case: a CGI program's request header could set it.
  if (scheme == "http" && variable_set("http_proxy")) return true;
  if (scheme == "https" && (variable_set("https_proxy") || variable_set("HTTPS_PROXY"))) return true;
  return variable_set("all_proxy") || variable_set("ALL_PROXY");
}

ProxyChoice choose_from_resolver_answers(const std::vector<std::string>& answers) {
  struct Mapping {
    std::string_view from;  // lower case, with "://"
    std::string_view to;
  };
  static constexpr std::array mappings{
      Mapping{"http://", "http://"},     Mapping{"https://", "https://"}, Mapping{"socks://", "socks5h://"},
      Mapping{"socks5://", "socks5h://"}, Mapping{"socks4a://", "socks4a://"}, Mapping{"socks4://", "socks4://"},
  };
  for (const std::string& answer : answers) {
    if (starts_with_ascii_lower(answer, "direct://")) return {};
    for (const Mapping& mapping : mappings) {
      if (!starts_with_ascii_lower(answer, mapping.from)) continue;
      std::string_view rest = std::string_view(answer).substr(mapping.from.size());
      if (rest.empty()) break;
      return {ProxyChoice::Kind::proxy, std::string(mapping.to) + std::string(rest)};
    }
  }
  return {};
}

std::expected<ProxyChoice, std::string> proxy_for_url(const std::string& url, std::string_view scheme) {
  if (environment_names_proxy(scheme)) return ProxyChoice{ProxyChoice::Kind::environment, {}};
  // Owned by GIO for the life of the process; its lookups lock what they share.
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  GError* error = nullptr;
  std::unique_ptr<gchar*, StrvFree> found(g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error));
  if (!found) {
    std::string message = error != nullptr ? error->message : "no answer";
    g_clear_error(&error);
    return std::unexpected("the proxy settings could not be read: " + message);
  }
  std::vector<std::string> answers;
  for (gchar** entry = found.get(); *entry != nullptr; ++entry) answers.emplace_back(*entry);
  return choose_from_resolver_answers(answers);
}

}  // namespace vorna::platform
