// The program with five panic triggers, for the process tests only (never installed):
// SIGWINCH panics on the window thread (WebKit takes SIGUSR1), SIGUSR2 runs a command task whose body panics and
// writes its answer to standard error, or, with VORNA_TEST_BACKGROUND_FAILURE set, starts a detached
// background task (no command) that throws, or, with VORNA_TEST_TRAP set, raises SIGTRAP on the
// window thread, as a library's trap would. GLib's signal sources take no other signal. With
// VORNA_TEST_THROWING_DESTROY set, the window's destroy hook throws.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>

#include "commands/table.hpp"
#include "lib/panic.hpp"
#include "lib/start_app.hpp"

namespace {

vorna::runtime::Task<vorna::commands::Result> panicking_task(vorna::commands::TaskCall) {
  vorna::shell::panic("a task panicked on purpose");
  co_return vorna::commands::Result{};
}

vorna::runtime::Task<void> failing_background_task() {
  throw std::runtime_error("a background task failed on purpose");
  co_return;
}

const vorna::commands::CommandRow panicking_row{"test_panic_task", vorna::commands::Thread::task, {}, panicking_task,
                                                nullptr, false};

struct Reach {
  vorna::runtime::Context runtime;
  std::shared_ptr<vorna::commands::AppContext> context;
};

}  // namespace

int main(int argc, char** argv) {
  static Reach reach;
  vorna::StartHooks hooks;
  if (std::getenv("VORNA_TEST_THROWING_DESTROY") != nullptr)
    hooks.window_destroyed = [] { throw std::runtime_error("the window's destroy hook threw on purpose"); };
  hooks.after_setup = [](vorna::runtime::Context runtime, std::shared_ptr<vorna::commands::AppContext> context) {
    reach = {runtime, std::move(context)};
    g_unix_signal_add(SIGWINCH, +[](gpointer) -> gboolean {
      return vorna::shell::guarded([]() -> gboolean { vorna::shell::panic("the window thread panicked on purpose"); });
    }, nullptr);
    g_unix_signal_add(SIGUSR2, +[](gpointer) -> gboolean {
      if (std::getenv("VORNA_TEST_TRAP") != nullptr) std::raise(SIGTRAP);
      if (std::getenv("VORNA_TEST_BACKGROUND_FAILURE") != nullptr) {
        vorna::runtime::spawn(reach.runtime.executor, failing_background_task(), "the test's background task");
        return G_SOURCE_CONTINUE;
      }
      return vorna::shell::guarded([]() -> gboolean {
        vorna::commands::Responder responder([](vorna::commands::Answer answer) {
          std::fprintf(stderr, "task answered: %s\n",
                       answer ? "ok" : answer.error().c_str());
          std::fflush(stderr);
        });
        vorna::commands::run_command(panicking_row, reach.runtime, reach.context,
                                     vorna::commands::Invocation{"test_panic_task", nlohmann::json::object(), std::move(responder)});
        return G_SOURCE_CONTINUE;
      });
    }, nullptr);
  };
  return vorna::start_app(std::span<char*>(argv, static_cast<std::size_t>(argc)), std::move(hooks));
}
