#pragma once

// The run files of the cores: one file per launched core in the core folder,
// `core-<program pid>-<core pid>.run`, naming the program and the core it runs (each by pid and
// start time), the two local ports and the command the core was started with. A core that
// gained file capabilities loses its death signal, so it can outlive the program and its
// supervisor; whoever sees that later (the program itself, or its next start) learns of it
// here, checks it against /proc, and ends it. A record stays until its core's own end is seen.
//
//   vorna-core-run 2
//   boot <boot id>
//   program <pid> <start time>
//   core <pid> <start time>
//   ports <socks> <http>
//   command <word> <word> ...        (each word percent-encoded)
//
// The folder is the program's own: only records that are regular files of this user, mode
// 0600, in a folder only this user may write, are read; and a record is believed only for a
// process that runs the recorded command on this folder's configuration file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_constants.hpp"
#include "platform/process_identity.hpp"

namespace vorna::core {

struct CoreRunRecord {
  std::string boot;  // the boot the pids and start times belong to
  platform::ProcessIdentity program;
  platform::ProcessIdentity core;
  std::uint16_t socks_port = 0;
  std::uint16_t http_port = 0;
  // The core's executable and its arguments, as launched (the last one is the configuration).
  std::vector<std::string> command;

  bool operator==(const CoreRunRecord&) const = default;
};

std::string run_record_text(const CoreRunRecord& record);
// Nothing for any text that is not a whole record.
std::optional<CoreRunRecord> parse_run_record(std::string_view text);

// <dir>/core-<program pid>-<core pid>.run
std::filesystem::path run_record_path(const std::filesystem::path& dir, const CoreRunRecord& record);
// Whether `name` has the form of run_record_path's names (the pids not checked further).
bool is_run_record_name(std::string_view name);

// Written privately and atomically; a failure is logged, never fatal (the core runs anyway).
void write_run_record(const std::filesystem::path& dir, const CoreRunRecord& record);
void remove_run_record(const std::filesystem::path& dir, const CoreRunRecord& record);

// Every record of the folder that can be trusted (see above), in no particular order. The
// others are logged and left where they are.
std::vector<CoreRunRecord> read_run_records(const std::filesystem::path& dir);

// What a record says of its core, looked up in /proc now (a record of another boot names no
// process of this one).
enum class CoreFate : std::uint8_t {
  gone,      // the core has ended: the record is stale
  running,   // the core runs and so does the program that started it
  orphaned,  // the core runs, its program is gone
};
CoreFate core_fate(const CoreRunRecord& record);

// Ends the orphaned cores of the records (SIGKILL to their process groups, each core checked
// against its pid, start time and command first) and removes the records of ended cores. With
// `own_too`, a core this very program started counts as orphaned as well: the caller runs none
// now, so such a core is one whose supervisor ended before it. Gives the cores signalled; the
// caller waits for their ends.
std::vector<platform::ProcessIdentity> end_orphaned_cores(const std::filesystem::path& dir, bool own_too);

// The supervisor of the record's core has ended: a core that outlived it is ended the same way,
// and the record goes once the core is seen gone. Gives the core when it was signalled just now
// (the caller waits for its end and calls again).
std::optional<platform::ProcessIdentity> settle_run_record(const std::filesystem::path& dir,
                                                           const CoreRunRecord& record);

// True when a core whose program still runs holds `port` (as its SOCKS or HTTP port).
bool live_core_holds_port(const std::filesystem::path& dir, std::uint16_t port);

}  // namespace vorna::core
