#pragma once

// How a connection ends other than by disconnect: the core's own end while connected, the
// program's shut-down, and, at the next start, a run that ended without either (a crash, a
// SIGKILL, a power loss). Each leaves the desktop's proxy as the user had it and the session
// closed in the history.

#include <memory>

#include "commands/context.hpp"
#include "runtime/runtime.hpp"

namespace vorna::commands {

// Has the context's core manager report a core that ends by itself while connected. Then, at
// once and under the connection lock, as disconnect does: the system proxy is switched off,
// the open record closed with the last totals read, the active server cleared and the state
// saved; get_status answers connection_lost until the next connect or disconnect. Nothing is
// done when a start has replaced the core meanwhile. make_app_context calls it.
void end_lost_connections(const std::shared_ptr<AppContext>& context);

// The shut-down, one ordered path; window close, SIGTERM, SIGINT and SIGHUP all take it.
// First, on the calling thread: the proxy gate closes and the proxy goes off, so nothing
// switches it on again (a connect or restart under way ends into the switched-off state).
// Blocking; a failure is logged.
void close_proxy_gate(AppContext& context);
// Then: waits for a connect or restart under way, reads the totals (the last ones read when
// the core cannot be asked), stops the core and waits for its end, closes every open record
// and saves. A second run finds nothing left to do.
runtime::Task<void> finish_shut_down(std::shared_ptr<AppContext> context);

// At start-up, in the first instance, before the first command: closes the records left open
// by a run that ended without closing them, at the time its state was last saved (the
// modification time of state.json; their traffic is unknown), clears the active server and
// saves when anything changed.
runtime::Task<void> close_records_left_open(std::shared_ptr<AppContext> context);

}  // namespace vorna::commands
