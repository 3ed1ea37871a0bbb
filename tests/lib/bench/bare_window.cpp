// The baseline of the window benchmark: a bare WebKitGTK window that loads the built bundle
// from a custom scheme (read from the dist folder on every request), with WebKit's defaults.
//   lib_bare_window <dist folder> [--automation] [--cache-model=viewer] [--script=<file>]
// --script puts the file's script into the page at document start, as the program puts its
// bridge there (the benchmark's stand-in answers its calls from files of the dist folder).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string dist;

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  std::ifstream in(dist + path, std::ios::binary);
  if (!in) in.open(dist + "/index.html", std::ios::binary);
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const char* type = path.ends_with(".js")     ? "text/javascript"
                     : path.ends_with(".css")  ? "text/css"
                     : path.ends_with(".json") ? "application/json"
                                               : "text/html";
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()), type);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

WebKitWebView* view = nullptr;

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  dist = argv[1];
  bool automation = false, viewer = false;
  std::string script;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    automation = automation || arg == "--automation";
    viewer = viewer || arg == "--cache-model=viewer";
    if (arg.starts_with("--script=")) {
      std::ifstream in(arg.substr(9), std::ios::binary);
      script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  WebKitWebContext* context = webkit_web_context_new();
  if (viewer) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "bare-app", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare-app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare-app");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!script.empty()) {
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer) { return view; }), nullptr);
                     }), nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 960, 640);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }),
                   window);
  webkit_web_view_load_uri(view, "bare-app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
