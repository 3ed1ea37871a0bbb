#pragma once

// The GNOME proxy settings through `gsettings` runs: plain fork/exec with a time limit and no
// GLib state of this process, for the panic hook. `gsettings set` exits 0 even when the
// change never reached the settings store; the switch reads every change back.

#include "platform/plain_run.hpp"
#include "system/proxy_setter.hpp"
#include "system/proxy_store.hpp"

namespace vorna::system {

class GnomeRunStore final : public ProxyStore {
 public:
  explicit GnomeRunStore(const ProxySetterOptions& options);

  std::expected<ProxyValues, std::string> read() override;
  std::expected<void, std::string> write(const ProxyValues& values) override;
  // Each value is one argument of a run.
  std::optional<std::size_t> longest_value() const override { return platform::longest_argument; }

 private:
  // The program's standard output when it exits 0.
  std::expected<std::string, std::string> run(const std::vector<std::string>& arguments) const;

  std::filesystem::path program_;
  std::vector<std::string> environment_;
  std::chrono::milliseconds limit_;
};

}  // namespace vorna::system
