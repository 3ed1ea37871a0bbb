#pragma once

// KDE Plasma's proxy settings (the "Proxy Settings" group of kioslaverc) as plain data: the
// kreadconfig5 and kwriteconfig5 runs and the signal that makes running programs reread them.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kioslaverc.hpp"
#include "system/proxy_store.hpp"

namespace vorna::system::kde_plan {

inline constexpr std::string_view file = platform::kioslaverc::file;
inline constexpr std::string_view group = platform::kioslaverc::group;
inline constexpr std::string_view not_set = platform::kioslaverc::not_set;

// The keys kept and restored, in the order they are written (the proxy type last).
inline constexpr std::array<std::string_view, 5> names{"httpProxy", "httpsProxy", "NoProxyFor", "ReversedException",
                                                       "ProxyType"};
inline constexpr std::array<std::string_view, 3> checked_names{"ProxyType", "httpProxy", "httpsProxy"};

using Arguments = std::vector<std::string>;

// http://127.0.0.1 10809 (host and port apart, as Plasma's own settings page writes them).
std::string proxy_address(std::string_view host, std::uint16_t port);
// localhost,127.0.0.0/8,...
std::string bypass_list();

ProxyValues ours(std::string_view host, std::uint16_t port);
// Proxy type 0: no proxy.
ProxyValues off();

inline constexpr ProxyPlan plan{&ours, &off, checked_names, names};

inline Arguments read_arguments(std::string_view key) { return platform::kioslaverc::read_arguments(key); }
// The key set to `value`, or removed when the value is not set.
Arguments write_arguments(std::string_view key, const std::optional<std::string>& value);
// gdbus's arguments for the signal KIO's programs reread their proxy settings on.
Arguments reparse_signal_arguments();

}  // namespace vorna::system::kde_plan
