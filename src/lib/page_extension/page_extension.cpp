// The page extension: a module WebKit's web process loads at its start (from the folder the
// shell names). It runs on the web process's main thread, with the script objects of our
// page. Into the top frame of our own pages it puts two functions. One, (token, resolve,
// reject), asks the shell for the text kept under the token, which comes as a sealed memory
// file, and resolves with the value parsed here, or rejects. The other, (text, resolve,
// reject), sends a large call's message to the shell in a sealed memory file, so that the
// shell's process never holds it as a script string, and resolves with the shell's envelope. This spares a large result the roads
// a script message or a scheme response take (the bytes copied piece by piece, and a script
// string decoded from UTF-8 before the page's own parse). The shell writes the text in ASCII
// (lib/reply_file.cpp), which the engine's JSON reader takes from the mapping as it is into
// a string of one byte a character: given UTF-8 with a character beyond Latin-1, it would
// first convert the whole text to two bytes a character, which costs more than the escapes.

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <sys/mman.h>  // memfd_create
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app_config.hpp"
#include "lib/gtk/object_ptr.hpp"
#include "lib/gtk/script_text.hpp"
#include "lib/page_extension/file_mapping.hpp"
#include "lib/page_extension/protocol.hpp"
#include "model/unique_fd.hpp"

namespace vorna::shell {
namespace {

using gtk::adopt;
using gtk::BytesPtr;
using gtk::ErrorPtr;
using gtk::ObjectPtr;
using gtk::retain;

// The page a function was made for, looked up by number at every call, so that a page that
// is gone is never touched.
struct PageRef {
  WebKitWebExtension* extension;  // lives as long as the web process
  guint64 page;
};

// One call until the shell has answered: the page's script context and its two callbacks,
// kept from the collector meanwhile (a script value handle protects its value).
class Taking {
 public:
  Taking(JSCContext* context, JSCValue* resolve, JSCValue* reject)
      : context_(retain(context)), resolve_(retain(resolve)), reject_(retain(reject)) {}

  JSCContext* context() const { return context_.get(); }
  void resolve(JSCValue* value) const {
    ObjectPtr<JSCValue> ignored(jsc_value_function_call(resolve_.get(), JSC_TYPE_VALUE, value, G_TYPE_NONE));
    jsc_context_clear_exception(context_.get());  // the page's own callback threw: its business
  }
  void reject() const {
    ObjectPtr<JSCValue> ignored(jsc_value_function_call(reject_.get(), G_TYPE_NONE));
    jsc_context_clear_exception(context_.get());
  }

 private:
  ObjectPtr<JSCContext> context_;
  ObjectPtr<JSCValue> resolve_;
  ObjectPtr<JSCValue> reject_;
};

// The JSON text, closed by a NUL (and holding no other), as a script value; nothing when it is
// no well-formed UTF-8 or no JSON.
ObjectPtr<JSCValue> parse(JSCContext* context, std::string_view closed) {
  if (closed.empty() || closed.back() != '\0' || std::memchr(closed.data(), '\0', closed.size() - 1) != nullptr)
    return nullptr;
  ObjectPtr<JSCValue> value(jsc_value_new_from_json(context, closed.data()));
  jsc_context_clear_exception(context);  // the reader's syntax error: only a rejection here
  return value;
}

// The shell's text: one memory file, sealed against change, or nothing (the token was unknown).
ObjectPtr<JSCValue> read_answer(JSCContext* context, WebKitUserMessage* answer) {
  GUnixFDList* files = answer != nullptr ? webkit_user_message_get_fd_list(answer) : nullptr;
  if (files == nullptr || g_unix_fd_list_get_length(files) != 1) return nullptr;
  GError* error = nullptr;
  model::UniqueFd file(g_unix_fd_list_get(files, 0, &error));  // a copy of its own
  ErrorPtr failed(error);
  if (!file.valid()) return nullptr;
  struct stat status {};
  if ((fcntl(file.get(), F_GET_SEALS) & reply_file_seals) != reply_file_seals || fstat(file.get(), &status) != 0) return nullptr;
  const FileMapping mapping(file.get(), static_cast<std::size_t>(status.st_size));
  return mapping.valid() ? parse(context, mapping.bytes()) : nullptr;
}

void on_answer(GObject* page, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Taking> taking(static_cast<Taking*>(data));
  try {
    GError* error = nullptr;
    auto answer = adopt(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error));
    ErrorPtr failed(error);  // the view is gone or did not answer: a rejection
    if (auto value = read_answer(taking->context(), answer.get()))
      taking->resolve(value.get());
    else
      taking->reject();
  } catch (...) {
    taking->reject();  // out of memory
  }
}

JSCValue* argument(GPtrArray* arguments, guint index) {
  return index < arguments->len ? static_cast<JSCValue*>(g_ptr_array_index(arguments, index)) : nullptr;
}

void take(GPtrArray* arguments, gpointer data) {
  JSCValue* resolve = argument(arguments, 1);
  JSCValue* reject = argument(arguments, 2);
  if (resolve == nullptr || reject == nullptr || !jsc_value_is_function(resolve) || !jsc_value_is_function(reject))
    return;  // no one to tell
  try {
    auto taking = std::make_unique<Taking>(jsc_value_get_context(resolve), resolve, reject);
    const auto* ref = static_cast<const PageRef*>(data);
    WebKitWebPage* page = webkit_web_extension_get_page(ref->extension, ref->page);
    const auto token = gtk::ScriptText::of(argument(arguments, 0));
    if (!token || page == nullptr) {
      taking->reject();
      return;
    }
    // Floating: the send takes it.
    WebKitUserMessage* message = webkit_user_message_new(std::string(take_reply_message).c_str(),
                                                         g_variant_new_string(std::string(token->view()).c_str()));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_answer, taking.release());
  } catch (...) {
    // Out of memory before anything was sent: nothing to undo.
  }
}

// The text of a large call in a memory file, sealed as the shell's reply files are; an invalid
// handle when the file could not be made.
model::UniqueFd sealed_call_file(std::string_view text) {
  model::UniqueFd file(memfd_create("vorna-call", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file.valid()) return {};
  while (!text.empty()) {
    const ssize_t written = write(file.get(), text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return {};
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (fcntl(file.get(), F_ADD_SEALS, reply_file_seals | F_SEAL_SEAL) != 0) return {};
  return file;
}

// The envelope the shell answered a sent call with, as a script string; nothing when the
// answer carries none (the shell ignored the call, or the view is gone).
ObjectPtr<JSCValue> read_envelope(JSCContext* context, WebKitUserMessage* answer) {
  GVariant* bytes = answer != nullptr ? webkit_user_message_get_parameters(answer) : nullptr;
  if (bytes == nullptr || !g_variant_is_of_type(bytes, G_VARIANT_TYPE_BYTESTRING)) return nullptr;
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(bytes, &size, 1);
  const BytesPtr text(g_bytes_new(data, size));
  return ObjectPtr<JSCValue>(jsc_value_new_string_from_bytes(context, text.get()));
}

void on_sent(GObject* page, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Taking> taking(static_cast<Taking*>(data));
  try {
    GError* error = nullptr;
    auto answer = adopt(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error));
    ErrorPtr failed(error);
    if (auto envelope = read_envelope(taking->context(), answer.get()))
      taking->resolve(envelope.get());
    else
      taking->reject();
  } catch (...) {
    taking->reject();
  }
}

// (text, resolve, reject): the call's whole message goes to the shell in a memory file, and
// the shell's envelope comes back as a string, as the script message's reply would.
void send_call(GPtrArray* arguments, gpointer data) {
  JSCValue* resolve = argument(arguments, 1);
  JSCValue* reject = argument(arguments, 2);
  if (resolve == nullptr || reject == nullptr || !jsc_value_is_function(resolve) || !jsc_value_is_function(reject))
    return;
  try {
    auto taking = std::make_unique<Taking>(jsc_value_get_context(resolve), resolve, reject);
    const auto* ref = static_cast<const PageRef*>(data);
    WebKitWebPage* page = webkit_web_extension_get_page(ref->extension, ref->page);
    model::UniqueFd file;
    if (page != nullptr) {
      // The bytes are let go as soon as the file holds them.
      if (const auto text = gtk::ScriptText::of(argument(arguments, 0))) file = sealed_call_file(text->view());
    }
    if (!file.valid()) {
      taking->reject();
      return;
    }
    GError* error = nullptr;
    auto files = adopt(g_unix_fd_list_new());
    const bool added = g_unix_fd_list_append(files.get(), file.get(), &error) >= 0;  // a copy of its own
    ErrorPtr failed(error);
    if (!added) {
      taking->reject();
      return;
    }
    // Floating: the send takes it.
    WebKitUserMessage* message =
        webkit_user_message_new_with_fd_list(std::string(send_call_message).c_str(), nullptr, files.get());
    webkit_web_page_send_message_to_view(page, message, nullptr, on_sent, taking.release());
  } catch (...) {
    // Out of memory before anything was sent: nothing to undo.
  }
}

// Puts a read-only, undeletable function of the page `ref` names into the page's global object.
void define_function(JSCContext* context, std::string_view name, GCallback callback, const PageRef& page) {
  const std::string text(name);
  auto ref = std::make_unique<PageRef>(page);
  auto function = adopt(jsc_value_new_function_variadic(
      context, text.c_str(), callback, ref.get(), [](gpointer data) { delete static_cast<PageRef*>(data); },
      G_TYPE_NONE));
  ref.release();  // the function's now
  // Read-only and undeletable: no page script can put another function in its place.
  auto global = adopt(jsc_context_get_global_object(context));
  jsc_value_object_define_property_data(global.get(), text.c_str(), static_cast<JSCValuePropertyFlags>(0), function.get());
}

// No allocation: it runs before the callback's catch.
bool is_our_page(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view address(uri);
  return address.starts_with(page_origin) && address.substr(page_origin.size()).starts_with('/');
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer extension) {
  if (!webkit_frame_is_main_frame(frame) || !is_our_page(webkit_frame_get_uri(frame))) return;
  try {
    auto context = adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    const PageRef ref{static_cast<WebKitWebExtension*>(extension), webkit_web_page_get_id(page)};
    define_function(context.get(), take_reply_global, G_CALLBACK(take), ref);
    define_function(context.get(), send_call_global, G_CALLBACK(send_call), ref);
  } catch (...) {
    // Out of memory: the page's bridge finds no function and keeps large results and calls in
    // its messages.
  }
}

}  // namespace
}  // namespace vorna::shell

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  // The page's own world, where the shell's bridge script runs.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(vorna::shell::on_window_object_cleared), extension);
}
