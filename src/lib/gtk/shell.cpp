#include "lib/gtk/shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_config.hpp"
#include "lib/assets.hpp"
#include "lib/gtk/gobject_ptr.hpp"
#include "lib/gtk/main_window.hpp"
#include "lib/gtk/open_url.hpp"
#include "lib/page_scripts.hpp"
#include "lib/panic.hpp"
#include "lib/web_languages.hpp"
#include "log/log.hpp"

namespace vorna::shell::gtk {
namespace {

const auto& logger() {
  static const auto value = log::target("vorna::shell");
  return value;
}

const auto& app_logger() {
  static const auto value = log::target("vorna");
  return value;
}

gboolean drain_queue(gpointer queue) {
  guarded([queue] { static_cast<WindowQueue*>(queue)->drain(); });
  return G_SOURCE_REMOVE;
}

// How long a later start waits for a running instance that is shutting down, and how often it
// tries again meanwhile.
constexpr auto handover_limit = std::chrono::seconds(20);
constexpr auto handover_retry = std::chrono::milliseconds(100);
// What a shutting-down instance answers a later start: any status but 0 means "try again".
constexpr int handover_refused_status = 75;

// The polite ends (SIGTERM from a logout or `kill`, SIGINT, SIGHUP) take the window's way out.
constexpr std::array<int, 3> quit_signals{SIGTERM, SIGINT, SIGHUP};

gboolean on_quit_signal(gpointer self) {
  guarded([self] { static_cast<Shell*>(self)->quit(); });
  return G_SOURCE_CONTINUE;
}

std::vector<std::string> command_line_arguments(GApplicationCommandLine* line) {
  int count = 0;
  gchar** argv = g_application_command_line_get_arguments(line, &count);
  std::vector<std::string> args(argv, argv + count);
  g_strfreev(argv);
  return args;
}

// One response of our page scheme: the body as it is and its type. No other header is sent.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body) {
  const auto size = static_cast<gint64>(body.size());
  // The body is handed over, not copied.
  auto owned = std::make_unique<std::string>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             +[](gpointer text) { delete static_cast<std::string*>(text); }, owned.get());
  owned.release();  // GLib's now
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto reply = adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), content_type.c_str());
  // The type also as a header, so that the page's fetch sees it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace

struct Shell::Gtk {
  ObjectPtr<WebKitWebContext> context;
  ObjectPtr<GtkApplication> application;
  std::unique_ptr<MainWindow> window;
};

Shell::Shell(ShellOptions options)
    : options_(std::move(options)),
      queue_([this] { g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, &queue_, nullptr); }),
      events_(queue_, [this](const std::string& script) {
        if (gtk_ && gtk_->window) gtk_->window->evaluate(script);
      }),
      bridge_token_(new_bridge_token()),
      gtk_(std::make_unique<Gtk>()) {
  if (const auto link = links_.record(options_.args, deep_link_scheme)) offer_link(*link);
  bridge_ = std::make_unique<BridgeHost>(
      queue_, events_, links_, BridgeOptions{options_.invoke, open_with_default_handler, bridge_token_, true});
}

Shell::~Shell() = default;

int Shell::run() {
  std::vector<guint> signal_sources;
  for (const int signal : quit_signals) signal_sources.push_back(g_unix_signal_add(signal, on_quit_signal, this));
  // The arguments as start_app read them (the automation flag taken out), so that a hand-over
  // carries what the user gave.
  std::vector<char*> argv;
  for (std::string& arg : options_.args) argv.push_back(arg.data());
  if (argv.empty()) argv.push_back(const_cast<char*>("vorna"));
  argv.push_back(nullptr);
  // A running instance that is shutting down answers no hand-over and gives up its name on
  // the bus only when it has ended: wait for that, then take its place.
  const auto deadline = std::chrono::steady_clock::now() + handover_limit;
  std::optional<int> status;
  std::string why;
  while (!(status = run_once(argv, why))) {
    if (std::chrono::steady_clock::now() >= deadline) {
      status = 101;
      std::fprintf(stderr, "error while running Vorna: the running instance did not take over: %s\n", why.c_str());
      break;
    }
    logger()->info("The running instance is ending ({}); trying again", why);
    g_usleep(static_cast<gulong>(std::chrono::microseconds(handover_retry).count()));
  }
  for (const guint source : signal_sources) g_source_remove(source);
  gtk_->window.reset();
  // Gives the name on the bus up now, not when the program ends: a start during the rest of
  // the shut-down becomes the primary instance at once.
  gtk_->application.reset();
  return *status;
}

std::optional<int> Shell::run_once(std::vector<char*>& argv, std::string& why) {
  // One instance per session bus: a later start's command line is handed to this one.
  gtk_->application =
      adopt(gtk_application_new(std::string(package_info.identifier).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  GApplication* application = G_APPLICATION(gtk_->application.get());
  g_signal_connect(application, "command-line",
                   G_CALLBACK(+[](GApplication*, GApplicationCommandLine* line, gpointer self) -> int {
                     return guarded([&] { return static_cast<Shell*>(self)->command_line(line); });
                   }),
                   this);
  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    why = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    gtk_->application.reset();
    return std::nullopt;
  }
  const bool remote = g_application_get_is_remote(application);
  const int status = g_application_run(application, static_cast<int>(argv.size() - 1), argv.data());
  if (remote && status != 0) {
    why = "it answered with status " + std::to_string(status);
    gtk_->application.reset();
    return std::nullopt;
  }
  return status;
}

int Shell::command_line(GApplicationCommandLine* line) {
  if (g_application_command_line_get_is_remote(line)) {
    // Its window is gone or going: the later start takes over once this one has ended.
    if (quitting_) return handover_refused_status;
    on_second_instance(command_line_arguments(line));
    return 0;
  }
  // Our own start: the link was recorded when the shell was made, before any listener. The
  // set-up's slow part runs while the window's page loads.
  if (!gtk_->window) {
    if (options_.setup)
      options_.setup([this] { set_up_done(); });
    else
      set_up_done();
    activate();
  }
  return 0;
}

void Shell::set_up_done() {
  set_up_ = true;
  bridge_->let_commands_through();
  if (!gtk_->window || !gtk_->window->alive()) return;
  gtk_->window->show();
  show_notice();
}

void Shell::quit() {
  quitting_ = true;
  // g_application_quit alone leaves the window undestroyed, and its destruction is what
  // switches the proxy off.
  if (gtk_->application) {
    GList* windows = g_list_copy(gtk_application_get_windows(gtk_->application.get()));
    for (GList* item = windows; item != nullptr; item = item->next) gtk_widget_destroy(GTK_WIDGET(item->data));
    g_list_free(windows);
    g_application_quit(G_APPLICATION(gtk_->application.get()));
  }
}

void Shell::offer_link(const std::string& link) {
  switch (links_.offers().take(link)) {
    case LinkTaken::full:
      app_logger()->warn("Deep link refused: {} offers wait for an answer already: {}", LinkOffers::max_waiting,
                         loggable_link(link));
      break;
    case LinkTaken::refused:
      app_logger()->warn("Deep link refused: its address cannot be used: {}", loggable_link(link));
      break;
    case LinkTaken::offered:
    case LinkTaken::known:
    case LinkTaken::not_import:
      break;
  }
}

void Shell::record_link(const std::vector<std::string>& args) {
  const auto link = links_.record(args, deep_link_scheme);
  if (!link) return;
  // Taken before the page hears of it: what it asks for then holds the link.
  offer_link(*link);
  const nlohmann::json links = nlohmann::json::array({*link});
  events_.emit("deep-link://new-url", links);
  on_deep_link(links);
}

void Shell::on_deep_link(const nlohmann::json& links) {
  if (!links.is_array()) return;
  for (const auto& link : links) {
    if (!link.is_string()) continue;
    app_logger()->info("Deep link received: {}", loggable_link(link.get<std::string>()));
    events_.emit("deep-link-received", link);
  }
}

void Shell::on_second_instance(const std::vector<std::string>& args) {
  record_link(args);
  constexpr std::string_view raw_prefix = "vorna://";
  for (const std::string& arg : args) {
    if (arg.starts_with(raw_prefix)) {
      offer_link(arg);
      events_.emit("deep-link-received", arg);
      break;
    }
  }
  // Focus only: a minimised window stays minimised (gtk_window_present would restore it).
  if (!gtk_->application) return;
  if (GList* windows = gtk_application_get_windows(gtk_->application.get())) {
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(windows->data)))
      gdk_window_focus(window, GDK_CURRENT_TIME);
  }
}

void Shell::activate() {
  if (gtk_->window) {
    gtk_->window->present();
    return;
  }
  const std::filesystem::path storage = options_.data_dir / "webview";
  auto data = adopt(webkit_website_data_manager_new("base-data-directory", (storage / "data").c_str(),
                                                    "base-cache-directory", (storage / "cache").c_str(), nullptr));
  gtk_->context = adopt(webkit_web_context_new_with_website_data_manager(data.get()));
  WebKitWebContext* context = gtk_->context.get();
  // The page extension, which takes large results for the page, from the program's own folder.
  if (options_.web_extension_dir)
    webkit_web_context_set_web_extensions_directory(context, options_.web_extension_dir->c_str());
  // One local page: no page cache or large memory caches are worth their memory.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The page sorts and formats by its language: a C locale must not make that a POSIX one.
  std::vector<std::string_view> locale_names;
  for (const char* const* name = g_get_language_names(); *name != nullptr; ++name) locale_names.emplace_back(*name);
  const std::vector<std::string> languages = web_languages(locale_names);
  std::vector<const char*> language_list;
  for (const std::string& language : languages) language_list.push_back(language.c_str());
  language_list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, language_list.data());
  webkit_web_context_register_uri_scheme(
      context, std::string(page_scheme).c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) {
        guarded([&] { static_cast<Shell*>(self)->serve_page_request(request); });
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(page_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(page_scheme).c_str());

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       guarded([&] {
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, std::string(package_info.product_name).c_str());
                         webkit_application_info_set_version(info, 1, 0, 2);
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) -> WebKitWebView* {
                                            return guarded([shell]() -> WebKitWebView* {
                                              auto& window = static_cast<Shell*>(shell)->gtk_->window;
                                              return window ? window->view() : nullptr;
                                            });
                                          }),
                                          self);
                       });
                     }),
                     this);
  }

  MainWindowHooks hooks;
  hooks.message = [this](const std::string& text, const acl::Caller& caller, std::function<void(const std::string&)> reply) {
    return bridge_->receive(text, caller, std::move(reply));
  };
  hooks.page_committed = [this] {
    events_.drop_page_listeners();
    bridge_->drop_large_replies();
  };
  hooks.take_reply = [this](std::string_view token) { return bridge_->take_large_reply(token); };
  hooks.sent_call = [this](model::UniqueFd file, const acl::Caller& caller, std::function<void(const std::string&)> reply) {
    bridge_->receive_file(std::move(file), caller, std::move(reply));
  };
  hooks.new_window = [this](const std::string& url) {
    // The same road as the page's own "plugin:shell|open", scope check included.
    bridge_->call_plugin("plugin:shell|open", nlohmann::json::object({{"path", url}}), acl::Caller{},
                         [url](const std::string& envelope) {
                           logger()->debug("new-window link {}: {}", loggable_link(url), envelope);
                         });
  };
  hooks.destroyed = [this] {
    quitting_ = true;
    if (options_.window_destroyed) options_.window_destroyed();
  };
  gtk_->window = std::make_unique<MainWindow>(gtk_->application.get(), context, options_.automation,
                                              page_scripts(bridge_token_), std::move(hooks));
  if (set_up_) {
    gtk_->window->show();
    show_notice();
  }
}

void Shell::serve_page_request(WebKitURISchemeRequest* request) {
  AssetResponse response = serve_asset(web_assets(), webkit_uri_scheme_request_get_path(request));
  finish_request(request, response.status, response.content_type, std::move(response.body));
}

void Shell::show_notice() {
  if (!options_.notice) return;
  GList* windows = gtk_application_get_windows(gtk_->application.get());
  GtkWindow* parent = windows != nullptr ? GTK_WINDOW(windows->data) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_CLOSE, "%s", options_.notice->c_str());
  g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
  gtk_widget_show(dialog);
  options_.notice.reset();  // once
}

}  // namespace vorna::shell::gtk
