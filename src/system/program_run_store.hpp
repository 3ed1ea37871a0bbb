#pragma once

// A proxy settings store reached through short program runs (gsettings, kreadconfig5 and
// kwriteconfig5): its reads and writes described as those runs, so that another process can
// make the same ones. The core's supervisor does, when this program dies without having put
// the user's settings back (runtime/supervisor_protocol.hpp).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/supervisor_protocol.hpp"
#include "system/proxy_store.hpp"

namespace vorna::system {

class ProgramRunStore : public ProxyStore {
 public:
  using ProxyStore::ProxyStore;

  // The run that reads `name`, and what it prints (without its trailing line feeds) while
  // `value` is in force; nothing when the program is not found.
  virtual std::optional<runtime::supervisor::ExpectedRun> read_run(std::string_view name,
                                                                   const std::optional<std::string>& value) const = 0;
  // The runs that write `values`, as write() makes them; nothing when a program is not found.
  virtual std::optional<std::vector<runtime::supervisor::ProgramRun>> write_runs(const ProxyValues& values) const = 0;
  // The whole environment of the runs, and the limit of each.
  virtual std::vector<std::string> run_environment() const = 0;
  virtual std::chrono::milliseconds run_limit() const = 0;
};

// `program` (looked up as a run of it would be) with `args`; nothing when it is not found.
std::optional<runtime::supervisor::ProgramRun> program_run(const std::filesystem::path& program,
                                                           std::vector<std::string> args, bool required = true);

}  // namespace vorna::system
