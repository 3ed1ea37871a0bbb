#include "platform/desktop_proxy.hpp"

#include <gio/gio.h>

#include <array>
#include <cstdlib>
#include <memory>

#include "platform/desktop_settings.hpp"
#include "platform/kde_proxy_choice.hpp"
#include "platform/kioslaverc.hpp"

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

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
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

namespace {

struct ContextPop {
  void operator()(GMainContext* context) const {
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }
};

// GIO's GNOME resolver by name: the default one is GNOME's only where the desktop list
// says "GNOME", and Cinnamon, MATE or Pantheon sessions keep the same settings without it.
// Made for the one lookup under a private main context, so that no signal of its settings
// lands on a context of another thread. Without glib-networking's module, the default.
std::expected<std::vector<std::string>, std::string> gnome_answers(const std::string& url) {
  GProxyResolver* fallback = g_proxy_resolver_get_default();  // loads GIO's modules first
  GIOExtensionPoint* point = g_io_extension_point_lookup(G_PROXY_RESOLVER_EXTENSION_POINT_NAME);
  GIOExtension* gnome = point != nullptr ? g_io_extension_point_get_extension_by_name(point, "gnome") : nullptr;
  std::unique_ptr<GMainContext, ContextPop> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  std::unique_ptr<GProxyResolver, ObjectUnref> own;
  if (gnome != nullptr) own.reset(G_PROXY_RESOLVER(g_object_new(g_io_extension_get_type(gnome), nullptr)));
  GError* error = nullptr;
  std::unique_ptr<gchar*, StrvFree> found(
      g_proxy_resolver_lookup(own ? own.get() : fallback, url.c_str(), nullptr, &error));
  if (!found) {
    std::string message = error != nullptr ? error->message : "no answer";
    g_clear_error(&error);
    return std::unexpected("the proxy settings could not be read: " + message);
  }
  std::vector<std::string> answers;
  for (gchar** entry = found.get(); *entry != nullptr; ++entry) answers.emplace_back(*entry);
  return answers;
}

}  // namespace

std::expected<ProxyChoice, std::string> proxy_for_url(const std::string& url, std::string_view scheme,
                                                      std::string_view host) {
  if (environment_names_proxy(scheme)) return ProxyChoice{ProxyChoice::Kind::environment, {}};
  switch (desktop_settings(current_desktop())) {
    case DesktopSettings::gnome: {
      auto answers = gnome_answers(url);
      if (!answers) return std::unexpected(std::move(answers.error()));
      return choose_from_resolver_answers(*answers);
    }
    case DesktopSettings::kde: {
      auto values = kioslaverc::read({}, kde_proxy_keys);
      if (!values) return std::unexpected("KDE's proxy settings could not be read: " + values.error());
      return choose_from_kde_settings(*values, scheme, host, [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr || *value == '\0') return std::nullopt;
        return std::string(value);
      });
    }
    case DesktopSettings::by_hand:
      break;
  }
  return ProxyChoice{};
}

}  // namespace vorna::platform
