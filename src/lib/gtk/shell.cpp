#include "lib/gtk/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/app_config.hpp"
#include "lib/assets.hpp"
#include "lib/gtk/gobject_ptr.hpp"
#include "lib/gtk/main_window.hpp"
#include "lib/gtk/open_url.hpp"
#include "lib/page_scripts.hpp"
#include "log/log.hpp"

namespace vorna::shell::gtk {
namespace {

const auto& logger() {
  static const auto value = log::target("vorna::shell");
  return value;
}

gboolean drain_queue(gpointer queue) {
  static_cast<WindowQueue*>(queue)->drain();
  return G_SOURCE_REMOVE;
}

void serve_page_request(WebKitURISchemeRequest* request, gpointer) {
  const AssetResponse response = serve_asset(web_assets(), webkit_uri_scheme_request_get_path(request));
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto reply = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
  // The type also as a header, so that the page's fetch sees it; no other header is sent.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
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
  links_.record(options_.args, deep_link_scheme);
  bridge_ = std::make_unique<BridgeHost>(queue_, events_, links_,
                                         BridgeOptions{options_.invoke, open_with_default_handler, bridge_token_});
}

Shell::~Shell() = default;

int Shell::run() {
  gtk_->application = adopt(gtk_application_new(std::string(package_info.identifier).c_str(), G_APPLICATION_DEFAULT_FLAGS));
  g_signal_connect(gtk_->application.get(), "activate",
                   G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<Shell*>(self)->activate(); }), this);
  // The command line is ours to read (start_app); GApplication sees only the program name.
  char* argv[] = {options_.args.empty() ? const_cast<char*>("vorna") : options_.args.front().data(), nullptr};
  const int status = g_application_run(G_APPLICATION(gtk_->application.get()), 1, argv);
  gtk_->window.reset();
  return status;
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
  // One local page: no page cache or large memory caches are worth their memory.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, std::string(page_scheme).c_str(), serve_page_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(page_scheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(page_scheme).c_str());

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, std::string(package_info.product_name).c_str());
                       webkit_application_info_set_version(info, 1, 0, 2);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) -> WebKitWebView* {
                                          auto& window = static_cast<Shell*>(shell)->gtk_->window;
                                          return window ? window->view() : nullptr;
                                        }),
                                        self);
                     }),
                     this);
  }

  MainWindowHooks hooks;
  hooks.message = [this](const std::string& text, const acl::Caller& caller, std::function<void(const std::string&)> reply) {
    return bridge_->receive(text, caller, std::move(reply));
  };
  hooks.page_committed = [this] { events_.drop_page_listeners(); };
  hooks.new_window = [this](const std::string& url) {
    // The same road as the page's own "plugin:shell|open", scope check included.
    bridge_->call_plugin("plugin:shell|open", nlohmann::json::object({{"path", url}}), acl::Caller{},
                         [url](const std::string& envelope) { logger()->debug("new-window link {}: {}", url, envelope); });
  };
  hooks.destroyed = [this] {
    if (options_.window_destroyed) options_.window_destroyed();
  };
  gtk_->window = std::make_unique<MainWindow>(gtk_->application.get(), context, options_.automation,
                                              page_scripts(bridge_token_), std::move(hooks));
}

}  // namespace vorna::shell::gtk
