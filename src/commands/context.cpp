#include "commands/context.hpp"

#include <exception>
#include <utility>

#include "commands/session_end.hpp"
#include "log/log.hpp"

namespace vorna::commands {

std::shared_ptr<AppContext> make_app_context(core::CoreManager core_manager, model::AppState state,
                                             model::StateFile file,
                                             std::shared_ptr<system::ProxySetter> proxy_setter) {
  auto context = std::make_shared<AppContext>(AppContext{
      .core_manager = std::move(core_manager),
      .shared_state = std::make_shared<runtime::Guarded<SharedState>>(
          SharedState{.state = std::move(state), .file = std::move(file)}),
      .connection_lock = std::make_shared<runtime::FifoMutex>(),
      .task_panic_hook = {},
      .proxy_setter = proxy_setter,
      .proxy_gate = std::make_shared<ProxyGate>(proxy_setter),
      .ping = {},
  });
  if (proxy_setter) context->task_panic_hook = [proxy_setter] { (void)proxy_setter->disable_in_hook(); };
  end_lost_connections(context);
  return context;
}

void on_task_panic(AppContext& context) noexcept {
  if (!context.task_panic_hook) return;
  try {
    context.task_panic_hook();
  } catch (const std::exception& e) {
    log::target("vorna::commands")->error("The task-panic hook failed: {}", e.what());
  } catch (...) {
    log::target("vorna::commands")->error("The task-panic hook failed");
  }
}

}  // namespace vorna::commands
