#include "system/proxy_setter.hpp"

#include <atomic>

#include "log/log.hpp"
#include "platform/desktop_settings.hpp"
#include "platform/executables.hpp"
#include "platform/plain_run.hpp"
#include "system/gnome_gio.hpp"
#include "system/gnome_plan.hpp"
#include "system/gnome_runs.hpp"
#include "system/kde_proxy.hpp"
#include "system/kept_proxy.hpp"

namespace vorna::system {
namespace {

auto logger() { return log::target("vorna::system::proxy_setter"); }

// Where no proxy settings we know of exist: connecting still works, and the window tells
// the user what to set by hand.
class ManualProxySetter final : public ProxySetter {
 public:
  std::expected<void, std::string> enable(std::string_view host, std::uint16_t port) override {
    logger()->warn("No system proxy settings this program can change were found: set the HTTP and HTTPS proxy to "
                   "{}:{} by hand",
                   host, port);
    return {};
  }
  std::expected<void, std::string> disable() override { return {}; }
  bool first_time_by_hand() override { return !told_.exchange(true); }

 private:
  std::atomic<bool> told_{false};
};

bool gnome_schema_installed(const ProxySetterOptions& options) {
  auto listed = platform::plain_run({.program = options.gsettings,
                                     .args = {"list-schemas"},
                                     .environment = options.environment,
                                     .limit = options.run_limit});
  if (!listed || listed->signaled || listed->exit_code != 0) return false;
  std::string_view rest = listed->out;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    if (rest.substr(0, end) == gnome_plan::proxy_schema) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

bool found(const std::filesystem::path& program) {
  if (program.is_absolute()) return platform::is_executable_file(program);
  return platform::find_on_search_path(program.string(), platform::search_path_variable()).has_value();
}

}  // namespace

ProxyDesktop choose_proxy_desktop(std::string_view current_desktop, bool kde_tools, bool gnome_schema) {
  switch (platform::desktop_settings(current_desktop)) {
    case platform::DesktopSettings::gnome:
      return gnome_schema ? ProxyDesktop::gnome : ProxyDesktop::none;
    case platform::DesktopSettings::kde:
      return kde_tools ? ProxyDesktop::kde : ProxyDesktop::none;
    case platform::DesktopSettings::by_hand:
      break;
  }
  return ProxyDesktop::none;
}

std::unique_ptr<ProxySetter> make_proxy_setter(ProxySetterOptions options) {
  if (!options.current_desktop) options.current_desktop = platform::current_desktop();
  // Each program is looked for only where the desktop's settings would need it.
  const auto settings = platform::desktop_settings(*options.current_desktop);
  const bool kde_tools =
      settings == platform::DesktopSettings::kde && found(options.kreadconfig) && found(options.kwriteconfig);
  const bool gnome_schema = settings == platform::DesktopSettings::gnome && gnome_schema_installed(options);
  switch (choose_proxy_desktop(*options.current_desktop, kde_tools, gnome_schema)) {
    case ProxyDesktop::kde:
      return std::make_unique<KeptProxySetter>("vorna::system::proxy_setter::kde", std::make_unique<KdeStore>(options),
                                               nullptr, options);
    case ProxyDesktop::gnome:
      if (auto store = GnomeGioStore::create(options))
        return std::make_unique<KeptProxySetter>("vorna::system::proxy_setter::gnome", std::move(store),
                                                 std::make_unique<GnomeRunStore>(options), options);
      break;
    case ProxyDesktop::none:
      break;
  }
  logger()->warn("The desktop \"{}\" has no system proxy settings this program can change (GNOME's {} or KDE "
                 "Plasma's kioslaverc, each where that desktop's own settings read it): the system proxy must be set "
                 "by hand",
                 *options.current_desktop, gnome_plan::proxy_schema);
  return std::make_unique<ManualProxySetter>();
}

}  // namespace vorna::system
