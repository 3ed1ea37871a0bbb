// The page extension: a module WebKit's web process loads at its start (from the folder the
// shell names). It runs on the web process's main thread, with the script objects of our
// page. Into the top frame of our own pages it puts one function, (token, resolve, reject):
// it asks the shell for the text kept under the token, which comes as a sealed memory file,
// and resolves with the value parsed here, or rejects. This spares a large result the roads
// a script message or a scheme response take (the bytes copied piece by piece, and a script
// string decoded from UTF-8 before the page's own parse). The script engine's C interface is
// used because it alone makes a string of UTF-16 code units with a plain copy.

#include <JavaScriptCore/JavaScript.h>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app_config.hpp"
#include "lib/gtk/object_ptr.hpp"
#include "lib/page_extension/protocol.hpp"
#include "lib/page_extension/utf16.hpp"
#include "model/unique_fd.hpp"

namespace vorna::shell {
namespace {

using gtk::adopt;
using gtk::ErrorPtr;

// The page a function was made for, looked up by number at every call, so that a page that
// is gone is never touched.
struct PageRef {
  WebKitWebExtension* extension;  // lives as long as the web process
  guint64 page;
};

// One call until the shell has answered: the page's script context and its two callbacks,
// kept from the collector meanwhile.
class Taking {
 public:
  Taking(JSContextRef context, JSObjectRef resolve, JSObjectRef reject)
      : context_(JSGlobalContextRetain(JSContextGetGlobalContext(context))), resolve_(resolve), reject_(reject) {
    JSValueProtect(context_, resolve_);
    JSValueProtect(context_, reject_);
  }
  ~Taking() {
    JSValueUnprotect(context_, resolve_);
    JSValueUnprotect(context_, reject_);
    JSGlobalContextRelease(context_);
  }
  Taking(const Taking&) = delete;
  Taking& operator=(const Taking&) = delete;

  JSContextRef context() const { return context_; }
  void resolve(JSValueRef value) const { call(resolve_, value); }
  void reject() const { call(reject_, nullptr); }

 private:
  void call(JSObjectRef function, JSValueRef argument) const {
    JSValueRef thrown = nullptr;  // the page's own callback threw: its business
    JSObjectCallAsFunction(context_, function, nullptr, argument != nullptr ? 1 : 0,
                           argument != nullptr ? &argument : nullptr, &thrown);
  }

  JSGlobalContextRef context_;
  JSObjectRef resolve_;
  JSObjectRef reject_;
};

// A mapping of memory, released with it: the whole of a file, read-only, or fresh memory.
class Mapping {
 public:
  // The whole of the file `fd` of `size` bytes.
  Mapping(int fd, std::size_t size) : Mapping(size, PROT_READ, MAP_PRIVATE, fd) {}
  // Fresh memory of `size` bytes in huge pages where the system has them: a few faults in
  // place of one for every 4 KiB, which for a text of tens of megabytes cost more than the
  // work done in it.
  explicit Mapping(std::size_t size) : Mapping(size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1) {
    if (!valid()) return;
    const auto start = (reinterpret_cast<std::uintptr_t>(data_) + huge_page - 1) & ~(huge_page - 1);
    begin_ = reinterpret_cast<char*>(start);
    madvise(begin_, size, MADV_HUGEPAGE);  // only advice: without it the memory is the same
  }
  ~Mapping() {
    if (valid()) munmap(data_, size_);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  bool valid() const { return data_ != MAP_FAILED; }
  char* data() const { return begin_; }

 private:
  static constexpr std::uintptr_t huge_page = 2 << 20;
  Mapping(std::size_t size, int protection, int flags, int fd)
      : size_(size), data_(size > 0 ? mmap(nullptr, size, protection, flags, fd, 0) : MAP_FAILED),
        begin_(static_cast<char*>(data_)) {}

  std::size_t size_;
  void* data_;
  char* begin_;
};

// The JSON text as a script value; nothing when it is no well-formed UTF-8 or no JSON.
JSValueRef parse(JSContextRef context, std::string_view text) {
  const Mapping units(text.size() * sizeof(char16_t));
  if (!units.valid()) return nullptr;
  auto* begin = reinterpret_cast<char16_t*>(units.data());
  const auto count = utf8_to_utf16(text, begin);
  if (!count) return nullptr;
  JSStringRef string = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(begin), *count);
  JSValueRef value = JSValueMakeFromJSONString(context, string);
  JSStringRelease(string);
  return value;
}

// The shell's text: one memory file, sealed against change, or nothing (the token was unknown).
JSValueRef read_answer(JSContextRef context, WebKitUserMessage* answer) {
  GUnixFDList* files = answer != nullptr ? webkit_user_message_get_fd_list(answer) : nullptr;
  if (files == nullptr || g_unix_fd_list_get_length(files) != 1) return nullptr;
  GError* error = nullptr;
  model::UniqueFd file(g_unix_fd_list_get(files, 0, &error));  // a copy of its own
  ErrorPtr failed(error);
  if (!file.valid()) return nullptr;
  constexpr int fixed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  struct stat status {};
  if ((fcntl(file.get(), F_GET_SEALS) & fixed) != fixed || fstat(file.get(), &status) != 0) return nullptr;
  const auto size = static_cast<std::size_t>(status.st_size);
  const Mapping mapping(file.get(), size);
  return mapping.valid() ? parse(context, std::string_view(mapping.data(), size)) : nullptr;
}

void on_answer(GObject* page, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Taking> taking(static_cast<Taking*>(data));
  try {
    GError* error = nullptr;
    auto answer = adopt(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error));
    ErrorPtr failed(error);  // the view is gone or did not answer: a rejection
    if (JSValueRef value = read_answer(taking->context(), answer.get()))
      taking->resolve(value);
    else
      taking->reject();
  } catch (...) {
    taking->reject();  // out of memory
  }
}

JSObjectRef function_or_null(JSContextRef context, JSValueRef value) {
  if (!JSValueIsObject(context, value)) return nullptr;
  JSObjectRef object = JSValueToObject(context, value, nullptr);
  return object != nullptr && JSObjectIsFunction(context, object) ? object : nullptr;
}

std::string string_of(JSContextRef context, JSValueRef value) {
  JSStringRef string = JSValueToStringCopy(context, value, nullptr);
  if (string == nullptr) return {};
  std::string text(JSStringGetMaximumUTF8CStringSize(string), '\0');
  text.resize(JSStringGetUTF8CString(string, text.data(), text.size()) - 1);
  JSStringRelease(string);
  return text;
}

JSValueRef take(JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t count, const JSValueRef arguments[],
                JSValueRef*) {
  JSObjectRef resolve = count >= 3 ? function_or_null(context, arguments[1]) : nullptr;
  JSObjectRef reject = count >= 3 ? function_or_null(context, arguments[2]) : nullptr;
  if (resolve == nullptr || reject == nullptr) return JSValueMakeUndefined(context);  // no one to tell
  try {
    auto taking = std::make_unique<Taking>(context, resolve, reject);
    const auto* ref = static_cast<const PageRef*>(JSObjectGetPrivate(function));
    WebKitWebPage* page = ref != nullptr ? webkit_web_extension_get_page(ref->extension, ref->page) : nullptr;
    if (!JSValueIsString(context, arguments[0]) || page == nullptr) {
      taking->reject();
      return JSValueMakeUndefined(context);
    }
    const std::string token = string_of(context, arguments[0]);
    // Floating: the send takes it.
    WebKitUserMessage* message =
        webkit_user_message_new(std::string(take_reply_message).c_str(), g_variant_new_string(token.c_str()));
    webkit_web_page_send_message_to_view(page, message, nullptr, on_answer, taking.release());
  } catch (...) {
    // Out of memory before anything was sent: nothing to undo.
  }
  return JSValueMakeUndefined(context);
}

bool is_our_page(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(std::string(page_origin) + "/");
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer extension) {
  if (!webkit_frame_is_main_frame(frame) || !is_our_page(webkit_frame_get_uri(frame))) return;
  try {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_context_for_script_world(frame, world);
    G_GNUC_END_IGNORE_DEPRECATIONS
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "TakeReply";
    definition.callAsFunction = take;
    definition.finalize = [](JSObjectRef object) { delete static_cast<PageRef*>(JSObjectGetPrivate(object)); };
    JSClassRef type = JSClassCreate(&definition);
    auto ref = std::make_unique<PageRef>(PageRef{static_cast<WebKitWebExtension*>(extension), webkit_web_page_get_id(page)});
    JSObjectRef function = JSObjectMake(context, type, ref.release());  // the object's now
    JSClassRelease(type);
    // Read-only and undeletable: no page script can put another function in its place.
    JSStringRef name = JSStringCreateWithUTF8CString(std::string(take_reply_global).c_str());
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), name, function,
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete | kJSPropertyAttributeDontEnum,
                        nullptr);
    JSStringRelease(name);
  } catch (...) {
    // Out of memory: the page's bridge finds no function and keeps large results in its messages.
  }
}

}  // namespace
}  // namespace vorna::shell

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  // The page's own world, where the shell's bridge script runs.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(vorna::shell::on_window_object_cleared), extension);
}
