#include "lib/gtk/main_window.hpp"

#include <gio/gunixfdlist.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "lib/app_config.hpp"
#include "lib/embedded.hpp"
#include "lib/gtk/gobject_ptr.hpp"
#include "lib/gtk/script_text.hpp"
#include "lib/gtk/take_reply_answer.hpp"
#include "lib/page_extension/protocol.hpp"
#include "lib/panic.hpp"
#include "lib/refused_folder_notice.hpp"
#include "lib/reload_notice.hpp"
#include "log/log.hpp"

namespace vorna::shell::gtk {
namespace {

constexpr const char* message_handler = "vorna";

const auto& logger() {
  static const auto value = log::target("vorna::shell");
  return value;
}

std::string start_page() { return std::string(page_origin) + "/" + std::string(main_window.page); }

std::string our_pages() { return std::string(page_origin) + "/*"; }

bool is_ours(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(std::string(page_origin) + "/");
}

void set_icons(GtkWindow* window) {
  GList* icons = nullptr;
  for (const EmbeddedFile& file : window_icons()) {
    auto loader = adopt(gdk_pixbuf_loader_new());
    if (gdk_pixbuf_loader_write(loader.get(), file.bytes.data(), file.bytes.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) icons = g_list_append(icons, g_object_ref(pixbuf));
    }
  }
  gtk_window_set_icon_list(window, icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

// The page's calls still waiting for their reply. Only the window thread touches this table:
// the reply handles and the script context they need are made, used and released here. What
// leaves the window thread is a number and a weak pointer, plain data that any thread may copy
// and drop.
struct MainWindow::PendingReplies {
  struct Held {
    ReplyPtr reply;
    ObjectPtr<JSCContext> context;
  };
  std::unordered_map<std::uint64_t, Held> held;
  // The page extension's large calls, answered with a user message of their own.
  std::unordered_map<std::uint64_t, ObjectPtr<WebKitUserMessage>> sent;
  std::uint64_t next = 0;
};

MainWindow::MainWindow(GtkApplication* application, WebKitWebContext* context, bool automation,
                       const std::vector<PageScript>& scripts, MainWindowHooks hooks)
    : hooks_(std::move(hooks)), replies_(std::make_shared<PendingReplies>()) {
  content_ = webkit_user_content_manager_new();
  // Top frame only, our pages only, before the page's own script: the bridge first.
  const std::string pattern = our_pages();
  const char* allow[] = {pattern.c_str(), nullptr};
  for (const PageScript& script : scripts) {
    WebKitUserScript* user_script =
        webkit_user_script_new(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content_, user_script);
    webkit_user_script_unref(user_script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, message_handler, nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::vorna", G_CALLBACK(catching<&on_message>), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_,
                                       "settings", settings, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                       nullptr));
  g_object_unref(settings);
  g_object_ref_sink(view_);  // our own reference, dropped in the destructor
  g_signal_connect(view_, "decide-policy", G_CALLBACK(catching<&on_decide_policy>), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(catching<&on_user_message>), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(catching<&on_load_changed>), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(catching<&on_web_process_terminated>), this);
  if (automation) {
    // A WebDriver client ends its session by closing the view; the window goes with it.
    g_signal_connect(view_, "close", G_CALLBACK(catching<&on_close>), this);
  }
  // Files dropped on the window are taken by nobody.
  gtk_drag_dest_unset(GTK_WIDGET(view_));

  window_ = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_title(window_, std::string(main_window.title).c_str());
  gtk_window_set_default_size(window_, main_window.width, main_window.height);
  GdkGeometry minimum{};
  minimum.min_width = main_window.min_width;
  minimum.min_height = main_window.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, main_window.resizable);
  gtk_window_set_decorated(window_, main_window.decorations);
  set_icons(window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(catching<&on_destroy>), this);

  webkit_web_view_load_uri(view_, start_page().c_str());
}

MainWindow::~MainWindow() {
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  replies_.reset();  // unanswered calls are dropped with the view they came from
  g_object_unref(view_);
  g_object_unref(content_);
}

void MainWindow::evaluate(const std::string& script) {
  if (window_ == nullptr) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void MainWindow::show() {
  if (window_ == nullptr) return;
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (main_window.focus) gtk_window_present(window_);
}

void MainWindow::present() {
  if (window_ != nullptr) gtk_window_present(window_);
}

bool MainWindow::shows_our_page() const { return is_ours(webkit_web_view_get_uri(view_)); }

acl::Caller MainWindow::caller() const {
  return acl::Caller{std::string(main_window.label), std::string(main_window.label), shows_our_page()};
}

gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  const auto text = ScriptText::of(value);
  if (!text || !window->hooks_.message) return FALSE;
  PendingReplies& replies = *window->replies_;
  const std::uint64_t id = replies.next++;
  replies.held.emplace(id, PendingReplies::Held{ReplyPtr(webkit_script_message_reply_ref(reply)),
                                                retain(jsc_value_get_context(value))});
  // Called on the window thread (the bridge's answers come through the window queue); copies
  // of it may be dropped on any thread, as they own no object of the toolkit.
  auto answer = [replies = std::weak_ptr<PendingReplies>(window->replies_), id](const std::string& envelope) {
    const auto table = replies.lock();
    if (!table) return;  // the window is gone
    const auto found = table->held.find(id);
    if (found == table->held.end()) return;
    PendingReplies::Held held = std::move(found->second);
    table->held.erase(found);
    auto reply_value = adopt(jsc_value_new_string(held.context.get(), envelope.c_str()));
    webkit_script_message_reply_return_value(held.reply.get(), reply_value.get());
  };
  if (window->hooks_.message(std::string(text->view()), window->caller(), std::move(answer))) return TRUE;
  replies.held.erase(id);
  return FALSE;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_ours(uri)) {
    // The notice's button: the page is loaded again the way a reload loads it.
    if (window->showing_notice_ &&
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED) {
      window->showing_notice_ = false;
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_uri(window->view_, start_page().c_str());
      return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && uri != nullptr && window->hooks_.new_window) {
    const std::string_view address(uri);
    if (address.starts_with("http://") || address.starts_with("https://")) window->hooks_.new_window(uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean MainWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (std::string_view(webkit_user_message_get_name(message)) == send_call_message) {
    window->receive_sent_call(message);
    return TRUE;
  }
  if (std::string_view(webkit_user_message_get_name(message)) != take_reply_message) return FALSE;
  GVariant* token = webkit_user_message_get_parameters(message);
  std::optional<model::UniqueFd> file;
  if (window->hooks_.take_reply && window->shows_our_page() && token != nullptr &&
      g_variant_is_of_type(token, G_VARIANT_TYPE_STRING))
    file = window->hooks_.take_reply(g_variant_get_string(token, nullptr));
  webkit_user_message_send_reply(message, take_reply_answer(file));
  return TRUE;
}

void MainWindow::receive_sent_call(WebKitUserMessage* message) {
  GUnixFDList* files = webkit_user_message_get_fd_list(message);
  model::UniqueFd file;
  if (files != nullptr && g_unix_fd_list_get_length(files) == 1) {
    GError* error = nullptr;
    file = model::UniqueFd(g_unix_fd_list_get(files, 0, &error));  // a copy of its own
    ErrorPtr failed(error);
  }
  if (!hooks_.sent_call || !shows_our_page() || !file.valid()) {
    webkit_user_message_send_reply(message, sent_call_answer({}));
    return;
  }
  PendingReplies& replies = *replies_;
  const std::uint64_t id = replies.next++;
  replies.sent.emplace(id, retain(message));
  // As for a script message's answer: window thread, plain data only.
  auto answer = [replies = std::weak_ptr<PendingReplies>(replies_), id](const std::string& envelope) {
    const auto table = replies.lock();
    if (!table) return;
    const auto found = table->sent.find(id);
    if (found == table->sent.end()) return;
    const ObjectPtr<WebKitUserMessage> held = std::move(found->second);
    table->sent.erase(found);
    webkit_user_message_send_reply(held.get(), sent_call_answer(envelope));
  };
  hooks_.sent_call(std::move(file), caller(), std::move(answer));
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (event == WEBKIT_LOAD_COMMITTED && window->hooks_.page_committed) window->hooks_.page_committed();
}

void MainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // asked for; whoever asked goes on
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  // The dead page's calls get no answer; their handles go now, on this thread.
  window->replies_->held.clear();
  window->replies_->sent.clear();
  if (window->window_ == nullptr) return;
  if (window->showing_notice_) {
    logger()->error("The window's web process {} while it showed why the page is gone", why);
    return;
  }
  if (!window->reloads_.take(ReloadBudget::Clock::now())) {
    logger()->error("The window's web process {} again; the page is not loaded again", why);
    // Not an empty window: the user is told, and loads the page again when they choose.
    window->showing_notice_ = true;
    const std::string notice = reload_notice_page(notice_language(model::process_environment()), start_page());
    webkit_web_view_load_alternate_html(window->view_, notice.c_str(), start_page().c_str(), nullptr);
    return;
  }
  // The rest of the program (the connection, the system proxy) is unaffected; a new page asks
  // for everything it shows afresh.
  logger()->warn("The window's web process {}; loading the page again", why);
  webkit_web_view_load_uri(window->view_, start_page().c_str());
}

void MainWindow::on_close(WebKitWebView*, gpointer self) {
  if (auto* window = static_cast<MainWindow*>(self)->window_) gtk_widget_destroy(GTK_WIDGET(window));
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->window_ = nullptr;
  if (window->hooks_.destroyed) window->hooks_.destroyed();
}

}  // namespace vorna::shell::gtk
