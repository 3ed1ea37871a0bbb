#pragma once

// KDE Plasma's proxy settings through kreadconfig5 and kwriteconfig5 (one run a key: they
// have no batch form), then the D-Bus signal on which KIO's running programs reread them.

#include "platform/plain_run.hpp"
#include "system/program_run_store.hpp"
#include "system/proxy_setter.hpp"

namespace vorna::system {

class KdeStore final : public ProgramRunStore {
 public:
  explicit KdeStore(const ProxySetterOptions& options);

  std::expected<ProxyValues, std::string> read() override;
  std::expected<void, std::string> write(const ProxyValues& values) override;
  // Each value is one argument of a run.
  std::optional<std::size_t> longest_value() const override { return platform::longest_argument; }

  std::optional<runtime::supervisor::ExpectedRun> read_run(std::string_view name,
                                                           const std::optional<std::string>& value) const override;
  std::optional<std::vector<runtime::supervisor::ProgramRun>> write_runs(const ProxyValues& values) const override;
  std::vector<std::string> run_environment() const override;
  std::chrono::milliseconds run_limit() const override { return options_.run_limit; }

 private:
  std::expected<std::string, std::string> run(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments) const;

  ProxySetterOptions options_;
};

}  // namespace vorna::system
