#pragma once

// The system-proxy switch over one desktop's store, with the user's own settings kept.
//
// Whenever an enable finds settings in force that are not ours, it keeps them anew in
// proxy_before.json (0600) in the data folder; disable puts them back while ours are in
// force. Disable touches nothing while the settings in force are not ours (closing the
// program without having connected leaves a user's proxy alone), and then drops the kept
// file: the user's settings in force are newer than it, so it must never be put back. Every
// write is read back, since a store may accept a change that never takes effect. Settings
// that could not come back whole (longer than the store can write back, or not UTF-8) are
// refused before anything changes: the enable fails and says why.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "system/proxy_setter.hpp"
#include "system/proxy_store.hpp"

namespace vorna::system {

class KeptProxySetter final : public ProxySetter {
 public:
  // `hook_store` serves disable_in_hook; without one the commands' store does.
  KeptProxySetter(std::string log_target, std::unique_ptr<ProxyStore> store, std::unique_ptr<ProxyStore> hook_store,
                  const ProxySetterOptions& options);

  std::expected<void, std::string> enable(std::string_view host, std::uint16_t port) override;
  std::expected<void, std::string> disable() override;
  std::expected<void, std::string> disable_in_hook() override;
  std::expected<bool, std::string> points_at_us() override;
  // The checks, writes and fallback of disable_in_hook, as its store's runs.
  std::optional<runtime::supervisor::ProxyRestore> restore_runs() override;

  std::filesystem::path saved_settings_path() const;

 private:
  std::expected<void, std::string> disable_with(ProxyStore& store);
  // The user's settings kept in the file, as `store` names them; nothing when there are none.
  std::optional<ProxyValues> kept_settings(const ProxyStore& store) const;
  std::expected<void, std::string> write_and_check(ProxyStore& store, const ProxyValues& values) const;
  // Writes the kept file (a private file, replaced whole).
  std::expected<void, std::string> keep(const std::string& text) const;
  bool is_ours(const ProxyStore& store, const ProxyValues& current, std::uint16_t port) const;

  std::string log_target_;
  std::unique_ptr<ProxyStore> store_;
  std::unique_ptr<ProxyStore> hook_store_;
  std::filesystem::path data_dir_;
  std::atomic<std::uint16_t> our_port_;
  // Commands on the blocking pool and the window's hook may switch at once; a hook never
  // waits for it (it may run on the very thread that holds it).
  std::mutex switching_;
};

// The kept settings' file, in the data folder, and the most it holds: far more than any
// desktop's proxy settings, and read back whole up to there.
inline constexpr std::string_view kept_settings_name = "proxy_before.json";
inline constexpr std::size_t max_kept_settings_bytes = std::size_t{16} << 20;

// The kept-settings file: each value's text under its name, null for a value not set.
std::string saved_settings_text(const ProxyValues& values);
// Nothing for text that is not such an object holding every one of `names`.
std::optional<ProxyValues> read_saved_settings(std::string_view text, std::span<const std::string_view> names);

}  // namespace vorna::system
