/*
 * Answers the calls that read or clear the connection history and the core's log, and those that
 * read or set the onboarding flag. History and flag live in the shared state, so changes to them
 * are saved before the answer, while the log belongs to the core manager and involves no save.
 */
#include "commands/history.hpp"

#include <vector>

namespace vorna::commands::history {

runtime::Task<Result> get_connection_history(TaskCall call) {
  auto locked = co_await call.ctx().shared_state->lock();
  // Copied so that the JSON for a long history is made after the lock is free.
  std::vector<model::ConnectionRecord> sessions = locked->state.sessions;
  locked.release();
  co_return record_result(sessions);
}

runtime::Task<Result> clear_connection_history(TaskCall call) {
  auto locked = co_await call.ctx().shared_state->lock();
  // Drops an open record as well; a disconnect that finds the history empty closes nothing.
  locked->state.sessions.clear();
  co_await save_and_release(locked).written();
  co_return null_result();
}

// The two log commands take only the manager's log lock, so they answer while a long command
// (connect) holds the state lock.
runtime::Task<Result> get_logs(TaskCall call) {
  auto lines = co_await call.ctx().core_manager.get_logs();
  co_return texts_result(lines);
}

runtime::Task<Result> clear_logs(TaskCall call) {
  co_await call.ctx().core_manager.clear_logs();
  co_return null_result();
}

runtime::Task<Result> get_onboarding_completed(TaskCall call) {
  auto locked = co_await call.ctx().shared_state->lock();
  co_return boolean_result(locked->state.onboarding_completed);
}

runtime::Task<Result> complete_onboarding(TaskCall call) {
  auto locked = co_await call.ctx().shared_state->lock();
  locked->state.onboarding_completed = true;
  co_await save_and_release(locked).written();
  co_return null_result();
}

}  // namespace vorna::commands::history
