#pragma once

// The desktop shell: the GtkApplication "com.cordane.vorna", its web context with our page
// scheme, the window "main", and the bridge between the page and the back end. Everything
// here runs on the window thread (the thread that calls run).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

#include "lib/bridge.hpp"
#include "lib/deep_link.hpp"
#include "lib/events.hpp"
#include "lib/window_queue.hpp"

namespace vorna::shell::gtk {

struct ShellOptions {
  std::vector<std::string> args;  // the program's arguments, program path first
  bool automation = false;        // hand the window to a WebDriver session
  std::filesystem::path data_dir;  // the web view keeps its storage below it
  // The page extension's folder; without it large results travel in the bridge's messages.
  std::optional<std::filesystem::path> web_extension_dir;
  InvokeHandler invoke;
  // The primary instance's set-up: runs once on the window thread as soon as this start
  // knows it is the primary instance, before the window is made. It may leave slow work
  // running and return; it calls `done` on the window thread once the set-up is complete.
  // Until then the window stays hidden while its page loads, and the page's own commands
  // wait (plugin commands are answered). Without it the window opens at once.
  std::function<void(std::function<void()> done)> setup;
  // Runs on the window thread while the window is destroyed, and holds it until done.
  std::function<void()> window_destroyed;
  // Shown once over the window when it opens (why this run cannot keep what it changes).
  std::optional<std::string> notice;
};

class Shell {
 public:
  explicit Shell(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the application until its last window is gone; returns the exit status. A second
  // start hands its arguments to the running instance and returns 0 without a window. One
  // that finds the running instance on its way out waits for it (bounded) and becomes the
  // primary instance; past the limit it says why and returns 101.
  int run();

  // The normal way out: destroys the window (so its destruction hook runs), then quits.
  void quit();

  // A later start's argument list (program path first), on the window thread.
  void on_second_instance(const std::vector<std::string>& args);

  EventHub& events() { return events_; }
  DeepLinks& deep_links() { return links_; }
  WindowQueue& queue() { return queue_; }

 private:
  struct Gtk;
  // One attempt to run as the primary instance or to hand over: nothing when the running
  // instance could not take the arguments (it is ending), with GLib's reason in `why`.
  std::optional<int> run_once(std::vector<char*>& argv, std::string& why);
  void activate();
  // The set-up is complete: the waiting commands run and the window opens.
  void set_up_done();
  void show_notice();
  // Our page scheme: the built-in files.
  void serve_page_request(WebKitURISchemeRequest* request);
  int command_line(GApplicationCommandLine* line);
  void record_link(const std::vector<std::string>& args);
  // Takes a link into the offers the page shows; a refused one is logged.
  void offer_link(const std::string& link);
  void on_deep_link(const nlohmann::json& links);

  ShellOptions options_;
  WindowQueue queue_;
  EventHub events_;
  DeepLinks links_;
  std::string bridge_token_;
  std::unique_ptr<BridgeHost> bridge_;
  std::unique_ptr<Gtk> gtk_;
  bool quitting_ = false;  // quit() has begun: later starts are not taken over
  bool set_up_ = false;    // set_up_done has run
};

}  // namespace vorna::shell::gtk
