#pragma once

// The shared context every task command receives: the core manager and the persisted state
// behind one first-come-first-served async lock.
//
// Lock order: `connection_lock` (only the commands that start, stop or restart the core), then
// the state lock, then one core-manager lock at a time, each released before the next. No code
// takes an earlier lock while it holds a later one.

#include <functional>
#include <memory>

#include "commands/proxy_gate.hpp"
#include "core/manager.hpp"
#include "model/app_state.hpp"
#include "model/state_file.hpp"
#include "model/state_saver.hpp"
#include "runtime/fifo_mutex.hpp"
#include "runtime/guarded.hpp"
#include "system/proxy_setter.hpp"
#include "probes/ping.hpp"

namespace vorna::commands {

// A save handed over to the saver. Await it after releasing the state lock and before
// answering: the answer still follows the write, but no other command waits for the disk.
class [[nodiscard]] PendingSave {
 public:
  PendingSave(std::shared_ptr<model::StateSaver> saver, model::StateSaver::Ticket ticket)
      : saver_(std::move(saver)), ticket_(ticket) {}

  // Resumes on the awaiting task's executor once the text, or a later one, is written (or
  // its write failed, which the state file logs).
  runtime::Task<void> written() const;

 private:
  std::shared_ptr<model::StateSaver> saver_;
  model::StateSaver::Ticket ticket_;
};

// What the state lock guards: the state, and the saver of state.json.
struct SharedState {
  model::AppState state;
  std::shared_ptr<model::StateSaver> saver;

  // Makes the text of the whole state and hands it to the saver. Call it under the lock, so
  // that saves are written in the order of the changes. A failed write is logged at error
  // level and otherwise ignored (the change stays in memory).
  PendingSave save() { return PendingSave(saver, saver->save(model::state_text(state))); }

  // The last save handed over, by any command (the shut-down waits for it).
  PendingSave last_save() { return PendingSave(saver, saver->last_ticket()); }
};

// The state lock as the commands hold it.
using StateLock = runtime::Guarded<SharedState>::Locked;

// Hands the state to the saver under the lock, then lets the lock go. Await what it gives
// back before answering (`co_await save_and_release(shared).written();`): the answer still
// follows the write, but no other command waits behind the disk.
PendingSave save_and_release(StateLock& locked);

struct AppContext {
  core::CoreManager core_manager;
  std::shared_ptr<runtime::Guarded<SharedState>> shared_state;
  std::shared_ptr<runtime::FifoMutex> connection_lock = std::make_shared<runtime::FifoMutex>();
  // Runs when a command's task throws, before its call is rejected; the start-up sets it to
  // switch the system proxy off. Set it before the first call; it must not throw.
  std::function<void()> task_panic_hook;
  // The desktop's system proxy; null leaves it alone (tests of commands that do not switch it).
  // Commands switch it through `proxy_gate` only, which the shut-down closes.
  std::shared_ptr<system::ProxySetter> proxy_setter;
  std::shared_ptr<ProxyGate> proxy_gate;
  // The latency probes' limits; tests shorten them.
  probes::PingOptions ping;
};

// The context of one run: built once at start-up, before the first call, and never replaced.
// The proxy setter has no default: a program that forgot it would say "Connected" with the
// desktop's proxy untouched. With one, the task-panic hook switches the system proxy off (a
// failure is ignored: the hook runs where nothing can be reported); null leaves it alone. The
// gate is made over the same setter. A core that ends by itself ends its connection
// (session_end.hpp). `write` replaces the saver's write of the file (tests hold it up);
// `watch` hears when saves start and stop failing.
std::shared_ptr<AppContext> make_app_context(core::CoreManager core_manager, model::AppState state,
                                             model::StateFile file,
                                             std::shared_ptr<system::ProxySetter> proxy_setter,
                                             model::StateSaver::Write write = {},
                                             model::StateSaver::Watch watch = {});

// Calls the context's task-panic hook, if one is set; a hook that throws is logged.
void on_task_panic(AppContext& context) noexcept;

}  // namespace vorna::commands
