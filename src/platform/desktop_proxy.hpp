#pragma once

// Which proxy a download to a URL goes through: the proxy environment variables first, else
// the settings of the desktop the user runs (platform::desktop_settings): GNOME's through
// GIO's GNOME proxy resolver (a PAC file among them), KDE Plasma's kioslaverc as KIO reads
// it, and on any other desktop a direct connection.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::platform {

struct ProxyChoice {
  enum class Kind {
    environment,  // a proxy variable applies: libcurl reads it (and no_proxy) itself
    direct,       // no proxy
    proxy,        // through `uri`
  };
  Kind kind = Kind::direct;
  std::string uri;  // libcurl's form: http://, https://, socks4://, socks4a://, socks5h://
};

// True when one of the variables libcurl reads for `scheme` ("http" or "https") names a proxy:
// http_proxy (lower case only), https_proxy or HTTPS_PROXY, all_proxy or ALL_PROXY.
bool environment_names_proxy(std::string_view scheme);

// The first of the resolver's answers that libcurl can use, in the resolver's order:
// "direct://" gives a direct connection; "socks://" and "socks5://" (whose host names the
// proxy resolves) become "socks5h://"; schemes libcurl has no proxy for are passed over. No
// usable answer, or none at all: a direct connection.
ProxyChoice choose_from_resolver_answers(const std::vector<std::string>& answers);

// The choice for one request URL, or a message when the desktop's settings cannot answer (a
// PAC script that fails, kreadconfig5 missing): the request then does not go out, rather
// than around the proxy the user set. Blocks while the settings are read (a PAC script, a
// D-Bus call, the kreadconfig5 runs), so it runs on a thread that may wait, never the window
// thread.
std::expected<ProxyChoice, std::string> proxy_for_url(const std::string& url, std::string_view scheme,
                                                      std::string_view host);

}  // namespace vorna::platform
