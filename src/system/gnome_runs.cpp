#include "system/gnome_runs.hpp"

#include "platform/plain_run.hpp"
#include "system/gnome_plan.hpp"

namespace vorna::system {

GnomeRunStore::GnomeRunStore(const ProxySetterOptions& options)
    : ProgramRunStore(gnome_plan::plan), program_(options.gsettings), environment_(options.environment), limit_(options.run_limit) {}

std::expected<std::string, std::string> GnomeRunStore::run(const std::vector<std::string>& arguments) const {
  auto result = platform::plain_run({.program = program_, .args = arguments, .environment = environment_, .limit = limit_});
  if (!result) return std::unexpected(result.error());
  if (result->signaled) return std::unexpected("gsettings ended by signal " + std::to_string(result->exit_code));
  if (result->exit_code != 0) return std::unexpected("gsettings exited with status " + std::to_string(result->exit_code));
  return std::move(result->out);
}

std::expected<ProxyValues, std::string> GnomeRunStore::read() {
  ProxyValues values;
  for (const auto& field : gnome_plan::fields) {
    auto out = run(gnome_plan::get_arguments(field.key));
    if (!out) return std::unexpected(out.error());
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
    values[std::string(field.name)] = std::move(*out);
  }
  return values;
}

std::expected<void, std::string> GnomeRunStore::write(const ProxyValues& values) {
  for (const auto& arguments : gnome_plan::apply_runs(values)) {
    if (auto ran = run(arguments); !ran) return std::unexpected(ran.error());
  }
  return {};
}

std::optional<runtime::supervisor::ExpectedRun> GnomeRunStore::read_run(std::string_view name,
                                                                        const std::optional<std::string>& value) const {
  for (const auto& field : gnome_plan::fields) {
    if (field.name != name || !value) continue;
    // read() keeps what `gsettings get` prints, without its line feed.
    if (auto run = program_run(program_, gnome_plan::get_arguments(field.key)))
      return runtime::supervisor::ExpectedRun{std::move(*run), *value};
  }
  return std::nullopt;
}

std::optional<std::vector<runtime::supervisor::ProgramRun>> GnomeRunStore::write_runs(const ProxyValues& values) const {
  std::vector<runtime::supervisor::ProgramRun> runs;
  for (auto& arguments : gnome_plan::apply_runs(values)) {
    auto run = program_run(program_, std::move(arguments));
    if (!run) return std::nullopt;
    runs.push_back(std::move(*run));
  }
  return runs;
}

std::vector<std::string> GnomeRunStore::run_environment() const { return platform::run_environment(environment_); }

}  // namespace vorna::system
