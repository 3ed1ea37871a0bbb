#pragma once

// The GNOME proxy settings (org.gnome.system.proxy) as plain data. Values are GVariant text,
// the form `gsettings get` prints and `gsettings set` reads, so that the kept file is the
// same whichever way they were read.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/proxy_store.hpp"

namespace vorna::system::gnome_plan {

inline constexpr std::string_view proxy_schema = "org.gnome.system.proxy";
inline constexpr std::string_view http_schema = "org.gnome.system.proxy.http";
inline constexpr std::string_view https_schema = "org.gnome.system.proxy.https";

using Arguments = std::vector<std::string>;

// One setting: its schema and key.
struct Key {
  std::string_view schema;
  std::string_view key;
};

inline constexpr Key mode_key{proxy_schema, "mode"};
inline constexpr Key http_host_key{http_schema, "host"};
inline constexpr Key http_port_key{http_schema, "port"};
inline constexpr Key https_host_key{https_schema, "host"};
inline constexpr Key https_port_key{https_schema, "port"};
inline constexpr Key ignore_hosts_key{proxy_schema, "ignore-hosts"};

struct Field {
  Key key;
  std::string_view name;  // the key in the kept-settings file
};

// The settings kept and restored, in the order they are set (mode last).
inline constexpr std::array<Field, 6> fields{{{http_host_key, "http_host"},
                                              {http_port_key, "http_port"},
                                              {https_host_key, "https_host"},
                                              {https_port_key, "https_port"},
                                              {ignore_hosts_key, "ignore_hosts"},
                                              {mode_key, "mode"}}};
inline constexpr std::array<std::string_view, 6> names{"http_host",  "http_port",    "https_host",
                                                       "https_port", "ignore_hosts", "mode"};
// What tells our settings apart and shows that a switch took effect.
inline constexpr std::array<std::string_view, 3> checked_names{"mode", "http_host", "http_port"};

// A GVariant string literal: single quotes, with backslash and single quote escaped.
std::string gvariant_string(std::string_view text);

// ['localhost', '127.0.0.0/8', ...]
std::string bypass_list();

// The settings that point the proxy at host:port for http and https.
ProxyValues ours(std::string_view host, std::uint16_t port);
// Mode "none": the other values stay as they are.
ProxyValues off();

inline constexpr ProxyPlan plan{&ours, &off, checked_names, names};

Arguments get_arguments(Key key);
Arguments set_arguments(Key key, std::string value);

// A set run for every field `values` holds, in the order of `fields`.
std::vector<Arguments> apply_runs(const ProxyValues& values);

}  // namespace vorna::system::gnome_plan
