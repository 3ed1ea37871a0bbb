#pragma once

// The one window "main": a GTK window holding the web view that shows our pages.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/acl.hpp"
#include "lib/page_scripts.hpp"
#include "lib/reload_budget.hpp"
#include "model/unique_fd.hpp"

namespace vorna::shell::gtk {

struct MainWindowHooks {
  // A message the page posted; `reply` takes the envelope. Return false to leave it unanswered.
  std::function<bool(const std::string& text, const acl::Caller& caller, std::function<void(const std::string&)> reply)>
      message;
  std::function<void()> page_committed;
  // The file of the large result kept under a token, asked for by the page extension; nothing
  // when the token is unknown, used or expired.
  std::function<std::optional<model::UniqueFd>(std::string_view token)> take_reply;
  // A call the page extension sent in a sealed memory file (a large argument); `reply` takes
  // the envelope, and an empty one answers without any (the call was ignored).
  std::function<void(model::UniqueFd file, const acl::Caller& caller, std::function<void(const std::string&)> reply)>
      sent_call;
  std::function<void(const std::string& url)> new_window;  // a link that wants a window of its own
  std::function<void()> destroyed;
};

class MainWindow {
 public:
  MainWindow(GtkApplication* application, WebKitWebContext* context, bool automation,
             const std::vector<PageScript>& scripts, MainWindowHooks hooks);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Nothing happens once the window is gone.
  void evaluate(const std::string& script);
  // The window is made hidden, its page loading; this opens it.
  void show();
  void present();
  bool alive() const { return window_ != nullptr; }
  WebKitWebView* view() const { return view_; }
  // The view shows one of our own pages (not some other address it was made to load).
  bool shows_our_page() const;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_close(WebKitWebView*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  acl::Caller caller() const;
  void receive_sent_call(WebKitUserMessage* message);

  struct PendingReplies;

  MainWindowHooks hooks_;
  std::shared_ptr<PendingReplies> replies_;  // window thread only; answers hold weak pointers
  GtkWindow* window_ = nullptr;  // owned by GTK: the application holds its windows
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  ReloadBudget reloads_{3, std::chrono::minutes(1)};  // after the web process died
  bool showing_notice_ = false;  // the budget was spent: the notice stands in for the page
};

}  // namespace vorna::shell::gtk
