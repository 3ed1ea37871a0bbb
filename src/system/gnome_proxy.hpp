#pragma once

// The GNOME proxy settings (org.gnome.system.proxy), which GNOME, Cinnamon, Budgie, Unity
// and most GTK desktops honour, switched by running `gsettings`.
//
// The user's own settings survive: before the first enable, settings that are not ours are
// kept in proxy_before.json (0600) in the data folder, and disable puts them back. Disable
// touches the settings only while they are ours (mode manual, http host and the port we
// set), so closing the program without having connected leaves a user's proxy alone.
// `gsettings set` exits 0 even when the change never reached the settings store, so every
// switch reads the values back.

#include <atomic>
#include <optional>

#include "system/gnome_plan.hpp"
#include "system/proxy_setter.hpp"

namespace vorna::system {

class GnomeProxySetter final : public ProxySetter {
 public:
  explicit GnomeProxySetter(ProxySetterOptions options);

  std::expected<void, std::string> enable(std::string_view host, std::uint16_t port) override;
  std::expected<void, std::string> disable() override;
  std::expected<bool, std::string> points_at_us() override;

  std::filesystem::path saved_settings_path() const;

 private:
  // The program's standard output when it exits 0.
  std::expected<std::string, std::string> run(const gnome_plan::Arguments& arguments) const;
  std::expected<std::string, std::string> get(gnome_plan::Key key) const;
  template <class Fields>
  std::expected<gnome_plan::Settings, std::string> read(const Fields& fields) const;
  std::expected<void, std::string> apply_and_check(const gnome_plan::Settings& settings) const;

  ProxySetterOptions options_;
  std::atomic<std::uint16_t> our_port_;
};

// The saved-settings file: each field's GVariant text under its saved name.
std::string saved_settings_text(const gnome_plan::Settings& settings);
// Nothing for text that is not such an object with every field a string.
std::optional<gnome_plan::Settings> read_saved_settings(std::string_view text);

}  // namespace vorna::system
