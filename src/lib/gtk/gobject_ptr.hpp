#pragma once

// Owning handles of GLib and WebKit references: the reference goes with the handle.

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "lib/gtk/object_ptr.hpp"

namespace vorna::shell::gtk {

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

}  // namespace vorna::shell::gtk
