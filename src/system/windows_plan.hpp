#pragma once

// What the program does on Windows, as plain data: the `reg` runs of the system-proxy switch
// and the PowerShell command of the elevated restart. Built and tested everywhere; only a
// Windows executor would run them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::system::windows_plan {

inline constexpr std::string_view internet_settings_key =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// localhost, the loopback range, the private IPv4 ranges (172.16/12 as its sixteen /16
// prefixes) and <local>, WinINet's word for plain host names.
inline constexpr std::string_view bypass_list =
    "localhost;127.*;10.*;172.16.*;172.17.*;172.18.*;172.19.*;172.20.*;172.21.*;172.22.*;172.23.*;"
    "172.24.*;172.25.*;172.26.*;172.27.*;172.28.*;172.29.*;172.30.*;172.31.*;192.168.*;<local>";

using Arguments = std::vector<std::string>;

// The three `reg` runs that switch the proxy on: ProxyEnable 1, ProxyServer host:port,
// ProxyOverride the bypass list (arguments after the program name).
std::vector<Arguments> enable_runs(std::string_view host, std::uint16_t port);

// The one run that switches it off (ProxyEnable 0; the other two values stay).
Arguments disable_run();

// PowerShell's arguments for restarting `program` elevated: "-Command" and
// "Start-Process '<program>' -Verb RunAs", the path as a single-quoted string.
Arguments restart_arguments(std::string_view program);

// `text` as the inside of a PowerShell single-quoted string: every character PowerShell
// reads as a single quote (U+0027 and U+2018 to U+201B) doubled, nothing else changed.
std::string single_quoted_body(std::string_view text);

}  // namespace vorna::system::windows_plan
