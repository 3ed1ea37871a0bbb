#pragma once

// Which proxy KDE Plasma's settings give one request, as KIO applies them.

#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop_proxy.hpp"
#include "platform/kioslaverc.hpp"

namespace vorna::platform {

// The kioslaverc keys a download reads.
inline constexpr std::array<std::string_view, 6> kde_proxy_keys{"ProxyType",  "httpProxy",         "httpsProxy",
                                                                "socksProxy", "NoProxyFor", "ReversedException"};

// KDE's settings for a request to `host` (an IPv6 address with or without brackets), as KIO
// applies them: type 0 or unset direct; 1 the scheme's own proxy, else the SOCKS proxy, with
// NoProxyFor naming the hosts that go direct (or, with ReversedException, the only ones that
// do not); 4 the same read from the environment variables the keys name (`variable` looks
// one up). Values are "http://host port" as Plasma writes them, or "host:port". A PAC
// script (2) or proxy discovery (3) is refused with a message: the request then does not go
// around the proxy the user set.
std::expected<ProxyChoice, std::string> choose_from_kde_settings(
    const kioslaverc::Values& values, std::string_view scheme, std::string_view host,
    const std::function<std::optional<std::string>(const std::string&)>& variable);

}  // namespace vorna::platform
