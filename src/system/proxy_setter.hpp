#pragma once

// The desktop's system proxy, pointed at the core's local HTTP port while connected.
//
// enable and disable are ordinary blocking calls; commands call them on the runtime's
// blocking pool, the window's last moments on the window thread. The panic hooks call
// disable_in_hook, which runs only short programs (no GLib state of this process, which may
// be what failed). Failures are texts that callers put into their own messages.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/supervisor_protocol.hpp"

namespace vorna::system {

// The host every caller points the proxy at.
inline constexpr std::string_view local_proxy_host = "127.0.0.1";

class ProxySetter {
 public:
  virtual ~ProxySetter() = default;
  virtual std::expected<void, std::string> enable(std::string_view host, std::uint16_t port) = 0;
  virtual std::expected<void, std::string> disable() = 0;
  // disable for the panic hooks: any thread, never waiting for a switch in progress.
  virtual std::expected<void, std::string> disable_in_hook() { return disable(); }
  // Whether the settings in force point at us (our host and port, or the stored port of an
  // earlier run): what a crashed run leaves behind. A backend that sets nothing never does.
  virtual std::expected<bool, std::string> points_at_us() { return false; }
  // True once, for the first connect, where the user must set the proxy by hand.
  virtual bool first_time_by_hand() { return false; }
  // While our settings are in force: what puts back those disable would put back, as runs
  // another process can make (the core's supervisor, should this program die without a word);
  // nothing where that cannot be said.
  virtual std::optional<runtime::supervisor::ProxyRestore> restore_runs() { return std::nullopt; }
};

struct ProxySetterOptions {
  // Where the user's own proxy settings are kept while ours are in force.
  std::filesystem::path data_dir;
  // The HTTP port a setting of ours would carry before this run's first enable (the stored
  // setting), so that disabling after a crash of an earlier run still recognises it.
  std::uint16_t expected_port = 0;
  // The desktop's names (XDG_CURRENT_DESKTOP's form, colon-separated); nothing: this
  // process's own.
  std::optional<std::string> current_desktop;
  // GNOME: a key file that holds the settings instead of the desktop's store (tests).
  std::filesystem::path gsettings_keyfile;
  // The programs run and the environment entries ("NAME=value") put before the inherited
  // ones for their runs.
  std::filesystem::path gsettings = "gsettings";
  std::filesystem::path kreadconfig = "kreadconfig5";
  std::filesystem::path kwriteconfig = "kwriteconfig5";
  std::filesystem::path gdbus = "gdbus";
  std::vector<std::string> environment;
  std::chrono::milliseconds run_limit{5000};
};

enum class ProxyDesktop { gnome, kde, none };

// The desktop's own settings as platform::desktop_settings finds them, where they can be
// written: GNOME's with their schema installed, KDE's with its settings programs there. Any
// other desktop, or one whose settings cannot be written, is none: set by hand.
ProxyDesktop choose_proxy_desktop(std::string_view current_desktop, bool kde_tools, bool gnome_schema);

// Chooses the backend once. Where none fits, a setter that tells the user (once, through
// first_time_by_hand) what to set by hand and always succeeds.
std::unique_ptr<ProxySetter> make_proxy_setter(ProxySetterOptions options);

}  // namespace vorna::system
