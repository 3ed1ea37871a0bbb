#pragma once

// Owning handles of GObject references and GLib errors: the reference goes with the handle. GLib alone, so
// that the page extension, which runs in the web process, shares them with the shell.

#include <glib-object.h>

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

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct BytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

}  // namespace vorna::shell::gtk
