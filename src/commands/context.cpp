/*
 * Builds the context that the commands share, and carries a state save from the lock to the disk.
 * make_app_context wires one proxy setter into the gate and the panic hook, and a copy of the core
 * manager into the gate's restore callback. save_and_release queues a save under the state lock
 * and frees it; written then suspends the command until the saver reports that ticket.
 */
#include "commands/context.hpp"

#include <exception>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include "commands/session_end.hpp"
#include "log/log.hpp"

namespace vorna::commands {

std::shared_ptr<AppContext> make_app_context(core::CoreManager core_manager, model::AppState state,
                                             model::StateFile file,
                                             std::shared_ptr<system::ProxySetter> proxy_setter,
                                             model::StateSaver::Write write, model::StateSaver::Watch watch) {
  // The gate tells the core's supervisors what to put back should the program die.
  auto on_restore = [manager = core_manager](std::optional<runtime::supervisor::ProxyRestore> restore) mutable {
    manager.set_proxy_restore(std::move(restore));
  };
  // core_manager is moved away here, so on_restore has to take its copy beforehand. proxy_setter
  // is copied because the gate and the hook below still need it.
  auto context = std::make_shared<AppContext>(AppContext{
      .core_manager = std::move(core_manager),
      .shared_state = std::make_shared<runtime::Guarded<SharedState>>(
          SharedState{.state = std::move(state),
                      .saver = std::make_shared<model::StateSaver>(std::move(file), std::move(write), std::move(watch))}),
      .connection_lock = std::make_shared<runtime::FifoMutex>(),
      .task_panic_hook = {},
      .proxy_setter = proxy_setter,
      .proxy_gate = std::make_shared<ProxyGate>(proxy_setter, std::move(on_restore)),
      .ping = {},
  });
  // Captures the setter alone, not the context, which would otherwise own itself through its hook.
  // Without a setter the hook stays empty and on_task_panic returns at once.
  if (proxy_setter) context->task_panic_hook = [proxy_setter] { (void)proxy_setter->disable_in_hook(); };
  end_lost_connections(context);
  return context;
}

void on_task_panic(AppContext& context) noexcept {
  if (!context.task_panic_hook) return;
  // The function is noexcept, so an exception leaving it would end the program; hence the
  // catch-all too.
  try {
    context.task_panic_hook();
  } catch (const std::exception& e) {
    log::target("vorna::commands")->error("The task-panic hook failed: {}", e.what());
  } catch (...) {
    log::target("vorna::commands")->error("The task-panic hook failed");
  }
}

PendingSave save_and_release(StateLock& locked) {
  // The ticket is taken while the lock is held, so no other command's change can slip in between.
  auto saved = locked->save();
  locked.release();
  return saved;
}

runtime::Task<void> PendingSave::written() const {
  auto executor = co_await boost::asio::this_coro::executor;
  auto wait = [saver = saver_, ticket = ticket_, executor](auto handler) {
    // The handler is posted to the task's executor, so the coroutine never resumes inside the
    // saver's own callback.
    saver->when_written(ticket, [executor, handler = std::move(handler)]() mutable {
      boost::asio::post(executor, std::move(handler));
    });
  };
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(std::move(wait),
                                                                                     boost::asio::use_awaitable);
}

}  // namespace vorna::commands
