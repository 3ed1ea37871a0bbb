// The page extension's side of a large result, in a real web process: a bare web view loads
// the built extension and one of our pages, and answers the extension's requests for tokens
// with files made here, well formed or not. What the page's function resolves with, or that it
// rejects, is read back through the page's script. Needs a display (Xvfb) and a session bus.
//   lib_page_extension_test <folder of the extension module>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_config.hpp"
#include "lib/gtk/object_ptr.hpp"
#include "lib/gtk/script_text.hpp"
#include "lib/gtk/take_reply_answer.hpp"
#include "lib/page_extension/protocol.hpp"
#include "lib/reply_file.hpp"
#include "model/unique_fd.hpp"

namespace vorna::shell {
namespace {

// Objects keep their keys in the order read, so that a comparison sees the order too.
using json = nlohmann::ordered_json;

const char* extension_folder = nullptr;

// A memory file holding `bytes` with `seals` added (none: not sealed at all).
model::UniqueFd file_of(std::string_view bytes, int seals) {
  model::UniqueFd file(memfd_create("vorna-test-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  EXPECT_TRUE(file.valid());
  EXPECT_EQ(write(file.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  if (seals != 0) {
    EXPECT_EQ(fcntl(file.get(), F_ADD_SEALS, seals), 0);
  }
  return file;
}

model::UniqueFd sealed(std::string_view bytes) { return file_of(bytes, reply_file_seals | F_SEAL_SEAL); }

// What the shell makes of a result's text.
model::UniqueFd reply_file(std::string_view text) {
  auto file = sealed_reply_file(text);
  EXPECT_TRUE(file) << file.error();
  return file ? std::move(*file) : model::UniqueFd();
}

// A web view of our page whose shell side answers every token from `files`, each once; any
// other token gets the answer without a file, as the shell gives it.
class Page {
 public:
  explicit Page(std::map<std::string, model::UniqueFd> files) : files_(std::move(files)) {
    context_ = gtk::adopt(webkit_web_context_new());
    webkit_web_context_set_web_extensions_directory(context_.get(), extension_folder);
    webkit_web_context_register_uri_scheme(context_.get(), std::string(page_scheme).c_str(), serve, nullptr, nullptr);
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), nullptr)));
    window_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(on_message), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), this);
    webkit_web_view_load_uri(view_, (std::string(page_origin) + "/index.html").c_str());
    while (!loaded_) g_main_context_iteration(nullptr, TRUE);
  }
  ~Page() {
    gtk_widget_destroy(window_);
    g_object_unref(view_);
  }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // For each token, what the page's function gave: {"value": ...} or "rejected"; the tokens
  // are asked for one after another.
  json take_all(const std::vector<json>& tokens) {
    const std::string body = R"(
      const out = [];
      for (const token of tokens) {
        out.push(await new Promise((resolve, reject) => window[name](token, resolve, reject))
          .then((value) => ({value}), () => "rejected"));
      }
      return JSON.stringify(out);)";
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "tokens", g_variant_new_string(json(tokens).dump().c_str()));
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(std::string(take_reply_global).c_str()));
    const std::string parsing_body = "tokens = JSON.parse(tokens);" + body;
    std::optional<std::string> result;
    webkit_web_view_call_async_javascript_function(
        view_, parsing_body.c_str(), -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* done, gpointer data) {
          GError* error = nullptr;
          auto value = gtk::adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), done, &error));
          gtk::ErrorPtr failed(error);
          auto& out = *static_cast<std::optional<std::string>*>(data);
          const auto text = gtk::ScriptText::of(value.get());
          out = text ? std::string(text->view()) : std::string("no result");
        },
        &result);
    while (!result) g_main_context_iteration(nullptr, TRUE);
    return json::parse(*result, nullptr, false);
  }
  // The tokens the extension asked for, in order.
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer) {
    static constexpr std::string_view page = "<!doctype html><title>page</title>";
    auto bytes = gtk::BytesPtr(g_bytes_new_static(page.data(), page.size()));
    auto stream = gtk::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(page.size()), "text/html");
  }
  static void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<Page*>(self)->loaded_ = true;
  }
  static gboolean on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    auto* page = static_cast<Page*>(self);
    if (std::string_view(webkit_user_message_get_name(message)) != take_reply_message) return FALSE;
    GVariant* token = webkit_user_message_get_parameters(message);
    std::optional<model::UniqueFd> file;
    if (token != nullptr && g_variant_is_of_type(token, G_VARIANT_TYPE_STRING)) {
      const std::string name = g_variant_get_string(token, nullptr);
      page->asked_.push_back(name);
      if (auto found = page->files_.find(name); found != page->files_.end()) {
        file = std::move(found->second);
        page->files_.erase(found);
      }
    }
    webkit_user_message_send_reply(message, gtk::take_reply_answer(file));
    return TRUE;
  }

  std::map<std::string, model::UniqueFd> files_;
  std::vector<std::string> asked_;
  gtk::ObjectPtr<WebKitWebContext> context_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool loaded_ = false;
};

TEST(PageExtension, ResolvesWithTheValueOfAWellFormedSealedFileAndRejectsEveryOtherFile) {
  // Keys in an order no sorting gives, and names beyond Latin-1 and beyond the plane.
  const std::string servers =
      R"([{"name":"Big 1 )" "\xE2\x9C\x93 \xC3\x9C\xF0\x9F\x8C\x8D" R"(","port":443,"id":"a"},)"
      R"({"name":"plain","port":8443,"id":"b","latency_ms":null}])";
  const json servers_value = json::parse(servers);
  struct Case {
    const char* token;
    model::UniqueFd file;
    json expected;  // the value, or "rejected"
  };
  std::vector<Case> cases;
  cases.push_back({"shell's file", reply_file(servers), json{{"value", servers_value}}});
  cases.push_back({"utf-8 as it is", sealed(servers + std::string(1, '\0')), json{{"value", servers_value}}});
  cases.push_back({"not sealed", file_of(R"(["x"])" + std::string(1, '\0'), 0), "rejected"});
  cases.push_back({"open to writing", file_of(R"(["x"])" + std::string(1, '\0'), F_SEAL_SHRINK | F_SEAL_GROW), "rejected"});
  cases.push_back({"open to growing", file_of(R"(["x"])" + std::string(1, '\0'), F_SEAL_SHRINK | F_SEAL_WRITE), "rejected"});
  cases.push_back({"no json", sealed(std::string("[\"x\",]") + '\0'), "rejected"});
  cases.push_back({"json and more", sealed(std::string("[1] [2]") + '\0'), "rejected"});
  cases.push_back({"no closing nul", sealed(R"(["x"])"), "rejected"});
  cases.push_back({"a nul inside", sealed(std::string("[\"x\"]\0[2]", 9) + '\0'), "rejected"});
  cases.push_back({"ill-formed utf-8", sealed(std::string("[\"\xFF\"]") + '\0'), "rejected"});
  cases.push_back({"empty", sealed(""), "rejected"});
  std::map<std::string, model::UniqueFd> files;
  std::vector<json> tokens;
  for (Case& c : cases) {
    files.emplace(c.token, std::move(c.file));
    tokens.emplace_back(c.token);
  }
  // One token no one handed out, and one asked for twice (the second time there is no file).
  tokens.emplace_back("stranger");
  tokens.emplace_back("shell's file");
  Page page(std::move(files));
  const json got = page.take_all(tokens);
  ASSERT_TRUE(got.is_array()) << got;
  ASSERT_EQ(got.size(), tokens.size()) << got;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i], cases[i].expected) << cases[i].token;
  }
  EXPECT_EQ(got[cases.size()], "rejected");
  EXPECT_EQ(got[cases.size() + 1], "rejected");
  EXPECT_EQ(page.asked().size(), tokens.size());
}

// A token that is no text is refused in the page: the shell is not asked at all.
TEST(PageExtension, RejectsATokenThatIsNoTextWithoutAskingTheShell) {
  std::map<std::string, model::UniqueFd> files;
  files.emplace("42", reply_file(R"(["x"])"));
  Page page(std::move(files));
  const json got = page.take_all({42, nullptr});
  EXPECT_EQ(got, json::array({"rejected", "rejected"}));
  EXPECT_TRUE(page.asked().empty());
}

}  // namespace
}  // namespace vorna::shell

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder of the extension module>\n", argv[0]);
    return 2;
  }
  vorna::shell::extension_folder = argv[1];
  return RUN_ALL_TESTS();
}
