#pragma once

// The desktop's system proxy, pointed at the core's local HTTP port while connected.
//
// enable and disable are ordinary blocking calls that run short programs without the
// runtime, so the panic and shut-down hooks can call them too; commands call them on the
// runtime's blocking pool. Failures are texts that callers put into their own messages.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::system {

// The host every caller points the proxy at.
inline constexpr std::string_view local_proxy_host = "127.0.0.1";

class ProxySetter {
 public:
  virtual ~ProxySetter() = default;
  virtual std::expected<void, std::string> enable(std::string_view host, std::uint16_t port) = 0;
  virtual std::expected<void, std::string> disable() = 0;
  // Whether the settings in force point at us (our host and port, or the stored port of an
  // earlier run): what a crashed run leaves behind. A backend that sets nothing never does.
  virtual std::expected<bool, std::string> points_at_us() { return false; }
};

struct ProxySetterOptions {
  // Where the user's own proxy settings are kept while ours are in force.
  std::filesystem::path data_dir;
  // The HTTP port a setting of ours would carry before this run's first enable (the stored
  // setting), so that disabling after a crash of an earlier run still recognises it.
  std::uint16_t expected_port = 0;
  // The settings program and the environment entries ("NAME=value") put before the
  // inherited ones for its runs.
  std::filesystem::path gsettings = "gsettings";
  std::vector<std::string> environment;
  std::chrono::milliseconds run_limit{5000};
};

// Chooses the backend once: the GNOME proxy settings when their schema is installed, else a
// setter that only logs the address to set by hand and always succeeds.
std::unique_ptr<ProxySetter> make_proxy_setter(ProxySetterOptions options);

}  // namespace vorna::system
