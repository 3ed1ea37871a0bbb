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
#include "lib/save_news.hpp"
#include "log/log.hpp"
#include "model/fallback_dir.hpp"
#include "model/private_file.hpp"
#include "model/state_file.hpp"
#include "platform/free_memory.hpp"
#include "platform/descriptor_limit.hpp"
#include "platform/executables.hpp"
#include "runtime/runtime.hpp"
#include "system/kept_proxy.hpp"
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

constexpr std::size_t start_thread_stack = 8 * 1024 * 1024;

// A thread of the start-up with an 8 MiB stack. A panic there runs the hook, writes
// `panic_line` and the message to standard error and ends the process with 101. Join it before
// anything its body reaches goes away.
class StartThread {
 public:
  StartThread(const char* name, const char* panic_line, std::function<void()> body)
      : job_(std::make_unique<Job>(Job{name, panic_line, std::move(body)})) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, start_thread_stack);
    auto entry = +[](void* argument) -> void* {
      const Job& job = *static_cast<const Job*>(argument);
      pthread_setname_np(pthread_self(), job.name);
      try {
        job.body();
      } catch (...) {
        const std::string message = shell::current_exception_message();
        shell::run_panic_hook();
        std::fprintf(stderr, "%s: %s\n", job.panic_line, message.c_str());
        std::fflush(stderr);
        std::_Exit(101);
      }
      return nullptr;
    };
    const int created = pthread_create(&thread_, &attributes, entry, job_.get());
    pthread_attr_destroy(&attributes);
    if (created != 0) shell::panic("unable to create thread with 8MiB stack");
  }
  StartThread(const StartThread&) = delete;
  StartThread& operator=(const StartThread&) = delete;
  ~StartThread() { join(); }

  void join() {
    if (joined_) return;
    joined_ = true;
    pthread_join(thread_, nullptr);
  }

 private:
  struct Job {
    const char* name;
    const char* panic_line;
    std::function<void()> body;
  };
  std::unique_ptr<Job> job_;
  pthread_t thread_{};
  bool joined_ = false;
};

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

// The files of ours in the data folder that are replaced through a temporary file.
bool replaced_file_name(std::string_view name) {
  return name == model::state_file_name || name == system::kept_settings_name || name == core::running_config_name ||
         core::is_run_record_name(name);
}

// What the saves of an earlier run that was killed midway left behind.
void remove_left_temporaries(const std::filesystem::path& dir) {
  for (const std::string& name : model::remove_left_temporaries(dir, replaced_file_name))
    logger()->info("Removed {}, left by an unfinished save", name);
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

  // The folder's verdict now, the state itself later: the window and its storage need the
  // one, only the set-up needs the other.
  model::StateFile state_file;
  (void)state_file.secure_folder();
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

  // Ended before the shell (see the end): the commands still waiting then are dropped with it,
  // and each one's answer is posted to the shell's queue.
  std::optional<runtime::Runtime> pools(std::in_place);
  runtime::Runtime& runtime = *pools;

  // No display: GTK 3 would end the process with status 1 on its own.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    shell::run_panic_hook();
    std::fprintf(stderr, "error while running Vorna: cannot open display: %s\n", display ? display : "");
    return 101;
  }

  // Made by the set-up on the window thread, and read there only; commands wait until then.
  std::shared_ptr<commands::AppContext> context;
  std::unique_ptr<shell::gtk::Shell> app;
  std::optional<StartThread> reader;
  // The saver outlives the window; what it tells after the window's end goes nowhere.
  auto save_news = std::make_shared<shell::SaveNews>();

  shell::gtk::ShellOptions options;
  options.args = std::move(line.args);
  options.automation = line.automation;
  options.data_dir = own_dir;
  options.web_extension_dir = shell::web_extension_dir(platform::program_dir());
  options.notice = std::move(notice);
  options.invoke = [&runtime, &context](commands::Invocation call) {
    // Window-thread commands run here, inside WebKit's callback: a panic ends the program.
    try {
      return commands::handle_invoke(runtime.context(), context, std::move(call));
    } catch (...) {
      shell::die_of_panic("main", shell::current_exception_message());
    }
  };
  // Only the first instance runs the set-up; a later start hands over and must not touch the
  // state, the proxy or the core of the running one on its way out. The state is read on a
  // thread of its own while the window's page loads; the rest runs on the window thread.
  options.setup = [&, after = std::move(hooks.after_setup), adjust = std::move(hooks.core_manager),
                   read = std::move(hooks.state_read)](std::function<void()> done) mutable {
    remove_left_temporaries(own_dir);
    reader.emplace("vorna-state", "the state's read panicked", [&, done = std::move(done)] {
      auto loaded = std::make_shared<model::AppState>(state_file.read_state());
      if (read) read();
      app->queue().post([&, loaded, done] {
        model::AppState& state = *loaded;
        const StartupValues values{state.settings.socks_port, state.settings.http_port, state.selected_core};
        // The panic hook switches the proxy off through plain fork/exec runs with their own
        // time limit, never through the runtime or GLib, either of which may be what failed.
        // Nothing can switch the proxy on before this: no command has run yet.
        system::ProxySetterOptions proxy_options;
        proxy_options.data_dir = own_dir;
        proxy_options.expected_port = values.http_port;
        std::shared_ptr<system::ProxySetter> proxy = system::make_proxy_setter(std::move(proxy_options));
        panic_proxy->set(proxy);
        core::CoreManagerOptions manager_options;
        manager_options.data_dir = own_dir;
        if (adjust) adjust(manager_options);
        core::CoreManager manager = core::CoreManager::create(runtime.context(), std::move(manager_options));
        // The same switch for the commands (connect points the proxy at the core, disconnect
        // and a task's panic switch it off) as for the hooks.
        context = commands::make_app_context(
            std::move(manager), std::move(state), std::move(state_file), proxy, {},
            [save_news](const std::optional<std::string>& failure) { save_news->tell(failure); });
        setup_app(runtime, context, *proxy, values);
        if (after) after(runtime.context(), context);
        done();
      });
    });
  };
  // The window's end is the way out: closing it, and the polite signals, which destroy it.
  // Before the set-up is complete nothing has started that needs stopping.
  options.window_destroyed = [&runtime, &context, destroyed = std::move(hooks.window_destroyed)] {
    if (destroyed) destroyed();
    if (context) shut_down(runtime, context);
  };

  {
    StartThread builder("vorna-context", "the application context panicked while it was built",
                        [&] { app = std::make_unique<shell::gtk::Shell>(std::move(options)); });
  }
  save_news->attach(app->queue(), app->events());
  const int status = app->run();
  // The read posts to the shell's queue: it must have ended before the shell goes. What it
  // posted after the loop ended never runs, and nothing was set up then.
  if (reader) reader->join();
  // Also when the loop ended without a window (a signal before it opened, an exit request);
  // after the window's end this finds nothing left to do. The cores end with the program
  // either way; on this way out we stop them ourselves and wait.
  if (context) shut_down(runtime, context);
  save_news->detach();
  // With no context the window's end, if it comes with the shell's, finds nothing to stop.
  context.reset();
  pools.reset();
  return status;
}

}  // namespace vorna
