#pragma once

// KDE Plasma's proxy settings through kreadconfig5 and kwriteconfig5 (one run a key: they
// have no batch form), then the D-Bus signal on which KIO's running programs reread them.

#include "platform/plain_run.hpp"
#include "system/proxy_setter.hpp"
#include "system/proxy_store.hpp"

namespace vorna::system {

class KdeStore final : public ProxyStore {
 public:
  explicit KdeStore(const ProxySetterOptions& options);

  std::expected<ProxyValues, std::string> read() override;
  std::expected<void, std::string> write(const ProxyValues& values) override;
  // Each value is one argument of a run.
  std::optional<std::size_t> longest_value() const override { return platform::longest_argument; }

 private:
  std::expected<std::string, std::string> run(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments) const;

  ProxySetterOptions options_;
};

}  // namespace vorna::system
