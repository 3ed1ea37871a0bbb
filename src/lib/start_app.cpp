#include "lib/start_app.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "commands/context.hpp"
#include "commands/dispatch.hpp"
#include "commands/session_end.hpp"
#include "core/manager.hpp"
#include "core/run_record.hpp"
#include "lib/arguments.hpp"
#include "lib/gtk/shell.hpp"
#include "lib/logging.hpp"
#include "lib/panic.hpp"
#include "lib/refused_folder_notice.hpp"
#include "lib/resource_dir.hpp"
#include "log/log.hpp"
#include "model/fallback_dir.hpp"
#include "model/state_file.hpp"
#include "platform/free_memory.hpp"
#include "platform/descriptor_limit.hpp"
#include "platform/executables.hpp"
#include "runtime/runtime.hpp"
#include "system/proxy_setter.hpp"

namespace vorna {
namespace {

const auto& logger() {
  static const auto value = log::target("vorna");
  return value;
}

// What setup_app needs of the loaded state, copied before the state moves into the context.
struct StartupValues {
  std::uint16_t socks_port = 0;
  std::uint16_t http_port = 0;
  model::CoreType selected_core = model::CoreType::SingBox;
};

constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

// Runs `body` on a thread of its own with an 8 MiB stack and waits for it. A panic there has
// run the hook already; the process ends with 101.
void run_on_context_thread(const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_thread_stack);
  pthread_t thread;
  auto entry = +[](void* argument) -> void* {
    pthread_setname_np(pthread_self(), "vorna-context");
    try {
      (*static_cast<const std::function<void()>*>(argument))();
    } catch (...) {
      const std::string message = shell::current_exception_message();
      shell::run_panic_hook();
      std::fprintf(stderr, "the application context panicked while it was built: %s\n", message.c_str());
      std::fflush(stderr);
      std::_Exit(101);
    }
    return nullptr;
  };
  const int created = pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attributes);
  if (created != 0) shell::panic("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
}

// The switch the panic hook uses. The hook goes in first, before the state (and with it the
// stored port the switch needs) is loaded; nothing of this run can switch the proxy on before
// the switch is made.
class PanicProxy {
 public:
  void set(std::shared_ptr<system::ProxySetter> setter) {
    std::scoped_lock lock(mutex_);
    setter_ = std::move(setter);
  }
  void disable() {
    std::shared_ptr<system::ProxySetter> setter;
    {
      std::scoped_lock lock(mutex_);
      setter = setter_;
    }
    // Plain gsettings runs: a dying thread may hold one of GLib's locks.
    if (setter) (void)setter->disable_in_hook();
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<system::ProxySetter> setter_;
};

void setup_app(runtime::Runtime& runtime, const std::shared_ptr<commands::AppContext>& context,
               system::ProxySetter& proxy, const StartupValues& values) {
  const std::filesystem::path resource_dir = shell::resolve_resource_dir(platform::program_dir());
  logger()->info("Resource dir: {}", shell::debug_form(resource_dir));
  runtime.block_on(context->core_manager.apply_startup_settings(resource_dir, values.selected_core, values.socks_port,
                                                                values.http_port));
  // Only here, in the primary instance, for the same reason as the proxy below: a record a
  // crash or power loss of an earlier run left open.
  runtime.block_on(commands::close_records_left_open(context));
  // Only here, in the primary instance: a later start must not touch the running one's proxy.
  // A crash, SIGKILL or power loss of an earlier run may have left the proxy on our port.
  // Without a session bus every start is a primary instance: a proxy that a running copy set
  // for its live core is that copy's, not a leftover.
  auto left_on = proxy.points_at_us();
  if (left_on && *left_on && core::live_core_holds_port(context->core_manager.data_dir(), values.http_port)) {
    logger()->info("The system proxy points at 127.0.0.1:{}, the port of a core another running copy started",
                   values.http_port);
  } else if (left_on && *left_on) {
    logger()->warn("The system proxy still points at 127.0.0.1:{} from an earlier run; switching it off",
                   values.http_port);
    if (auto off = proxy.disable(); !off) logger()->warn("Could not switch the system proxy off: {}", off.error());
  }
}

// The one way out of a run that did not fail: the proxy gate closes here on the calling thread,
// then the connect or restart under way ends, the core stops and the records are closed.
void shut_down(runtime::Runtime& runtime, const std::shared_ptr<commands::AppContext>& context) {
  commands::close_proxy_gate(*context);
  runtime.block_on(commands::finish_shut_down(context));
}

}  // namespace

int start_app(std::span<char*> argv, StartHooks hooks) {
  shell::install_logger(model::process_environment());
  auto panic_proxy = std::make_shared<PanicProxy>();
  shell::install_panic_hook([panic_proxy] { panic_proxy->disable(); });
  // Latency runs over large lists keep many sockets open at once.
  platform::raise_descriptor_limit();
  platform::map_large_blocks_apart();
  shell::CommandLine line = shell::read_command_line(argv);

  const std::filesystem::path data_dir = model::data_dir();
  (void)model::create_data_dir(data_dir);

  model::StateFile state_file;
  model::AppState state = state_file.load_state();
  const StartupValues values{state.settings.socks_port, state.settings.http_port, state.selected_core};
  // A refused data folder is another user's: nothing of this run is written or run from it.
  std::filesystem::path own_dir = data_dir;
  std::optional<std::string> notice;
  if (state_file.last_load() == model::LoadOutcome::refused) {
    const auto environment = model::process_environment();
    notice = shell::refused_folder_notice(shell::notice_language(environment), data_dir);
    if (auto fallback = model::fallback_dir(environment)) {
      own_dir = *fallback;
      logger()->warn("Keeping this run's files in {}", own_dir.string());
    } else {
      std::fprintf(stderr, "error while running Vorna: %s\n", fallback.error().c_str());
      return 101;
    }
  }

  // The panic hook switches the proxy off through plain fork/exec runs with their own time
  // limit, never through the runtime or GLib, either of which may be what failed.
  system::ProxySetterOptions proxy_options;
  proxy_options.data_dir = own_dir;
  proxy_options.expected_port = values.http_port;
  std::shared_ptr<system::ProxySetter> proxy = system::make_proxy_setter(std::move(proxy_options));
  panic_proxy->set(proxy);

  runtime::Runtime runtime;
  core::CoreManagerOptions manager_options;
  manager_options.data_dir = own_dir;
  if (hooks.core_manager) hooks.core_manager(manager_options);
  core::CoreManager manager = core::CoreManager::create(runtime.context(), std::move(manager_options));
  // The same switch for the commands (connect points the proxy at the core, disconnect and
  // a task's panic switch it off) as for the hooks.
  std::shared_ptr<commands::AppContext> context =
      commands::make_app_context(std::move(manager), std::move(state), std::move(state_file), proxy);

  // No display: GTK 3 would end the process with status 1 on its own.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    shell::run_panic_hook();
    std::fprintf(stderr, "error while running Vorna: cannot open display: %s\n", display ? display : "");
    return 101;
  }

  shell::gtk::ShellOptions options;
  options.args = std::move(line.args);
  options.automation = line.automation;
  options.data_dir = own_dir;
  options.web_extension_dir = shell::web_extension_dir(platform::program_dir());
  options.notice = std::move(notice);
  options.invoke = [&runtime, context](commands::Invocation call) {
    // Window-thread commands run here, inside WebKit's callback: a panic ends the program.
    try {
      return commands::handle_invoke(runtime.context(), context, std::move(call));
    } catch (...) {
      shell::die_of_panic("main", shell::current_exception_message());
    }
  };
  // Only the first instance runs the set-up; a later start hands over and must not touch the
  // proxy, the core or the state of the running one on its way out.
  bool primary = false;
  options.setup = [&runtime, &primary, context, proxy, values, after = std::move(hooks.after_setup)] {
    primary = true;
    setup_app(runtime, context, *proxy, values);
    if (after) after(runtime.context(), context);
  };
  // The window's end is the way out: closing it, and the polite signals, which destroy it.
  options.window_destroyed = [&runtime, context] { shut_down(runtime, context); };

  std::unique_ptr<shell::gtk::Shell> app;
  run_on_context_thread([&] { app = std::make_unique<shell::gtk::Shell>(std::move(options)); });
  const int status = app->run();
  // Also when the loop ended without a window (a signal before it opened, an exit request);
  // after the window's end this finds nothing left to do. The cores end with the program
  // either way; on this way out we stop them ourselves and wait.
  if (primary) shut_down(runtime, context);
  return status;
}

}  // namespace vorna
