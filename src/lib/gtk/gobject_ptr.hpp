#pragma once

// Owning handles of GLib and WebKit references: the reference goes with the handle.

#include <glib-object.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace vorna::shell::gtk {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// Takes over a reference the caller already holds (a "transfer full" return).
template <class T>
ObjectPtr<T> adopt(T* object) {
  return ObjectPtr<T>(object);
}
// Adds a reference of its own.
template <class T>
ObjectPtr<T> retain(T* object) {
  return ObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

}  // namespace vorna::shell::gtk
