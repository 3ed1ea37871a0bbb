#pragma once

// What the commands that start, stop or restart the core share: the system-proxy switch on
// the blocking pool, the restart for the active server, and the clean-up after a failed
// restart, which keeps the system proxy from pointing at a port nobody listens on.
//
// Every caller holds the context's connection lock, taken first, so two of them never
// interleave their phases.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "commands/table.hpp"
#include "model/results.hpp"

namespace vorna::commands::core_switch {

runtime::Task<std::expected<void, std::string>> enable_proxy(const TaskCall& call, std::uint16_t port);
runtime::Task<std::expected<void, std::string>> disable_proxy(const TaskCall& call);

// The address to set by hand, the first time only, where the switch cannot set it.
std::optional<std::string> address_to_set_by_hand(const TaskCall& call, std::uint16_t port);

// Disables the proxy, logging a failure as "Failed to unset system proxy: {}".
runtime::Task<void> disable_proxy_logged(const TaskCall& call);

// Whole seconds since the Unix epoch.
std::uint64_t unix_now();

// Closes the last record of the history when it is still open.
void close_open_record(model::AppState& state, model::TrafficStats totals);

// Closes every record still open (at shut-down, and at start-up for a run that ended without
// one): the last at `end` with `totals` (none: it keeps the bytes it holds), never before it
// began; an earlier one, left open when a connect switched servers, where the record after it
// began, its traffic unknown. Whether anything changed.
bool close_open_records(model::AppState& state, std::uint64_t end, std::optional<model::TrafficStats> totals);

// Removes the oldest records until the newest model::max_kept_sessions remain.
void keep_newest_sessions(model::AppState& state);

// After a start that failed where a core had been running (it is gone now): the proxy off,
// the open record closed with the totals read before the stop, no active server; saved.
runtime::Task<void> after_failed_restart(const TaskCall& call, model::TrafficStats totals);

struct Restart {
  bool attempted = false;  // false: no active server (or it was removed); nothing started
  bool tun = false;
  std::expected<void, std::string> started;
};

// Starts the core again for the active server with the stored routing and mode. `state` is
// held on entry and released before the start. `totals` are the running core's totals when
// the caller already stopped it; otherwise they are read here, before the start stops it. A
// failed start is cleaned up (after_failed_restart) before this returns.
runtime::Task<Restart> restart_for_active_server(const TaskCall& call, StateLock state,
                                                 std::optional<model::TrafficStats> totals = std::nullopt);

}  // namespace vorna::commands::core_switch
