#pragma once

// The gsettings runs of the GNOME proxy switch, as plain data. Values are GVariant text,
// the form `gsettings get` prints and `gsettings set` reads.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::system::gnome_plan {

inline constexpr std::string_view proxy_schema = "org.gnome.system.proxy";
inline constexpr std::string_view http_schema = "org.gnome.system.proxy.http";
inline constexpr std::string_view https_schema = "org.gnome.system.proxy.https";

// Addresses that never go through the proxy: localhost, loopback and the private ranges.
inline constexpr std::array<std::string_view, 6> bypass_hosts{"localhost",  "127.0.0.0/8",    "::1",
                                                              "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"};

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

// The proxy settings kept and restored, in the order they are set back (mode last, so the
// proxy is never on with half its values).
struct Settings {
  std::string mode;
  std::string http_host;
  std::string http_port;
  std::string https_host;
  std::string https_port;
  std::string ignore_hosts;
  bool operator==(const Settings&) const = default;
};

struct Field {
  Key key;
  std::string Settings::*member;
  std::string_view saved_name;  // the key in the saved-settings file
};

inline const std::array<Field, 6> fields{{{http_host_key, &Settings::http_host, "http_host"},
                                          {http_port_key, &Settings::http_port, "http_port"},
                                          {https_host_key, &Settings::https_host, "https_host"},
                                          {https_port_key, &Settings::https_port, "https_port"},
                                          {ignore_hosts_key, &Settings::ignore_hosts, "ignore_hosts"},
                                          {mode_key, &Settings::mode, "mode"}}};

// What a switch reads back to see that it took effect, and what tells our settings apart.
inline const std::array<const Field*, 3> checked_fields{&fields[5], &fields[0], &fields[1]};

// A GVariant string literal: single quotes, with backslash and single quote escaped.
std::string gvariant_string(std::string_view text);

// ['localhost', '127.0.0.0/8', ...]
std::string bypass_list();

// The settings that point the proxy at host:port for http and https.
Settings ours(std::string_view host, std::uint16_t port);

Arguments get_arguments(Key key);
Arguments set_arguments(Key key, std::string value);

// Every field of `settings` set, in the order of `fields`.
std::vector<Arguments> apply_runs(const Settings& settings);

// Mode "none": the other values stay as they are.
Arguments disable_run();

}  // namespace vorna::system::gnome_plan
