#pragma once

// The run files of the cores: one file per running program in the core folder,
// `core-<program pid>.run`, naming the program and the core it runs (each by pid and start
// time) and the two local ports. A core that gained file capabilities loses its death signal,
// so it can outlive the program and its supervisor; the next start learns of it here, checks
// it against /proc, and ends it before it looks at the ports.
//
//   vorna-core-run 1
//   boot <boot id>
//   program <pid> <start time>
//   core <pid> <start time>
//   ports <socks> <http>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_identity.hpp"

namespace vorna::core {

struct CoreRunRecord {
  std::string boot;  // the boot the pids and start times belong to
  platform::ProcessIdentity program;
  platform::ProcessIdentity core;
  std::uint16_t socks_port = 0;
  std::uint16_t http_port = 0;

  bool operator==(const CoreRunRecord&) const = default;
};

std::string run_record_text(const CoreRunRecord& record);
// Nothing for any text that is not a whole record.
std::optional<CoreRunRecord> parse_run_record(std::string_view text);

// <dir>/core-<pid>.run
std::filesystem::path run_record_path(const std::filesystem::path& dir, pid_t program);
// Whether `name` is the form of run_record_path's names (the pid not checked further).
bool is_run_record_name(std::string_view name);

// Written privately and atomically; a failure is logged, never fatal (the core runs anyway).
void write_run_record(const std::filesystem::path& dir, const CoreRunRecord& record);
void remove_run_record(const std::filesystem::path& dir, pid_t program);

// Every readable record in the folder (regular files of ours only, each at most a few
// hundred bytes), in no particular order.
std::vector<CoreRunRecord> read_run_records(const std::filesystem::path& dir);

// What the records say of the cores, looked up in /proc now (a record of another boot names
// no process of this one).
enum class CoreFate : std::uint8_t {
  gone,      // the core has ended: the record is stale
  running,   // the core runs and so does the program that started it
  orphaned,  // the core runs, its program is gone
};
CoreFate core_fate(const CoreRunRecord& record);

// Ends the orphaned cores of the records (SIGKILL to their process groups, each core checked
// against its pid and start time first) and removes the records of ended cores. Gives the
// orphans signalled; the caller waits for their ports.
std::vector<platform::ProcessIdentity> end_orphaned_cores(const std::filesystem::path& dir);

// True when a core whose program still runs holds `port` (as its SOCKS or HTTP port).
bool live_core_holds_port(const std::filesystem::path& dir, std::uint16_t port);

}  // namespace vorna::core
