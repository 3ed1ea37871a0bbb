#include "system/kde_proxy.hpp"

#include "log/log.hpp"
#include "platform/kioslaverc.hpp"
#include "platform/plain_run.hpp"
#include "system/kde_plan.hpp"

namespace vorna::system {

KdeStore::KdeStore(const ProxySetterOptions& options) : ProgramRunStore(kde_plan::plan), options_(options) {}

std::expected<std::string, std::string> KdeStore::run(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments) const {
  auto result = platform::plain_run(
      {.program = program, .args = arguments, .environment = options_.environment, .limit = options_.run_limit});
  const std::string name = program.filename().string();
  if (!result) return std::unexpected(result.error());
  if (result->signaled) return std::unexpected(name + " ended by signal " + std::to_string(result->exit_code));
  if (result->exit_code != 0) return std::unexpected(name + " exited with status " + std::to_string(result->exit_code));
  return std::move(result->out);
}

std::expected<ProxyValues, std::string> KdeStore::read() {
  return platform::kioslaverc::read(
      {.program = options_.kreadconfig, .environment = options_.environment, .limit = options_.run_limit},
      kde_plan::names);
}

std::expected<void, std::string> KdeStore::write(const ProxyValues& values) {
  for (auto key : kde_plan::names) {
    auto found = values.find(key);
    if (found == values.end()) continue;
    if (auto ran = run(options_.kwriteconfig, kde_plan::write_arguments(key, found->second)); !ran)
      return std::unexpected(ran.error());
  }
  // The file holds the change already; without a session bus no running program would
  // have heard it anyway.
  if (auto told = run(options_.gdbus, kde_plan::reparse_signal_arguments()); !told)
    log::target("vorna::system::proxy_setter::kde")->debug("The reread signal was not sent: {}", told.error());
  return {};
}

std::optional<runtime::supervisor::ExpectedRun> KdeStore::read_run(std::string_view name,
                                                                   const std::optional<std::string>& value) const {
  // read() takes the default kreadconfig5 is given for a key that is not set as no value.
  auto run = program_run(options_.kreadconfig, kde_plan::read_arguments(name));
  if (!run) return std::nullopt;
  return runtime::supervisor::ExpectedRun{std::move(*run), value.value_or(std::string(kde_plan::not_set))};
}

std::optional<std::vector<runtime::supervisor::ProgramRun>> KdeStore::write_runs(const ProxyValues& values) const {
  std::vector<runtime::supervisor::ProgramRun> runs;
  for (auto key : kde_plan::names) {
    auto found = values.find(key);
    if (found == values.end()) continue;
    auto run = program_run(options_.kwriteconfig, kde_plan::write_arguments(key, found->second));
    if (!run) return std::nullopt;
    runs.push_back(std::move(*run));
  }
  // As in write(): the file holds the change even when no running program hears of it.
  if (auto told = program_run(options_.gdbus, kde_plan::reparse_signal_arguments(), false)) runs.push_back(std::move(*told));
  return runs;
}

std::vector<std::string> KdeStore::run_environment() const { return platform::run_environment(options_.environment); }

}  // namespace vorna::system
