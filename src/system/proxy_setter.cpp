#include "system/proxy_setter.hpp"

#include "log/log.hpp"
#include "platform/plain_run.hpp"
#include "system/gnome_plan.hpp"
#include "system/gnome_proxy.hpp"

namespace vorna::system {
namespace {

// Where no proxy settings we know of exist: connecting still works, and the user is told
// what to set by hand.
class ManualProxySetter final : public ProxySetter {
 public:
  std::expected<void, std::string> enable(std::string_view host, std::uint16_t port) override {
    log::target("vorna::system::proxy_setter")
        ->warn("No system proxy settings this program can change were found: set the HTTP and HTTPS proxy to "
               "{}:{} by hand",
               host, port);
    return {};
  }
  std::expected<void, std::string> disable() override { return {}; }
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

}  // namespace

std::unique_ptr<ProxySetter> make_proxy_setter(ProxySetterOptions options) {
  if (gnome_schema_installed(options)) return std::make_unique<GnomeProxySetter>(std::move(options));
  log::target("vorna::system::proxy_setter")
      ->warn("The GNOME proxy settings ({}) are not installed: the system proxy will not be switched",
             gnome_plan::proxy_schema);
  return std::make_unique<ManualProxySetter>();
}

}  // namespace vorna::system
