#pragma once

// The GNOME proxy settings through `gsettings` runs: plain fork/exec with a time limit and no
// GLib state of this process, for the panic hook. `gsettings set` exits 0 even when the
// change never reached the settings store; the switch reads every change back.

#include "platform/plain_run.hpp"
#include "system/program_run_store.hpp"
#include "system/proxy_setter.hpp"

namespace vorna::system {

class GnomeRunStore final : public ProgramRunStore {
 public:
  explicit GnomeRunStore(const ProxySetterOptions& options);

  std::expected<ProxyValues, std::string> read() override;
  std::expected<void, std::string> write(const ProxyValues& values) override;
  // Each value is one argument of a run.
  std::optional<std::size_t> longest_value() const override { return platform::longest_argument; }

  std::optional<runtime::supervisor::ExpectedRun> read_run(std::string_view name,
                                                           const std::optional<std::string>& value) const override;
  std::optional<std::vector<runtime::supervisor::ProgramRun>> write_runs(const ProxyValues& values) const override;
  std::vector<std::string> run_environment() const override;
  std::chrono::milliseconds run_limit() const override { return limit_; }

 private:
  // The program's standard output when it exits 0.
  std::expected<std::string, std::string> run(const std::vector<std::string>& arguments) const;

  std::filesystem::path program_;
  std::vector<std::string> environment_;
  std::chrono::milliseconds limit_;
};

}  // namespace vorna::system
