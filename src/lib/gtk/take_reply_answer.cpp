#include "lib/gtk/take_reply_answer.hpp"

#include <gio/gunixfdlist.h>

#include <string>

#include "lib/gtk/object_ptr.hpp"
#include "lib/page_extension/protocol.hpp"

namespace vorna::shell::gtk {

WebKitUserMessage* take_reply_answer(const std::optional<model::UniqueFd>& file) {
  const std::string name(take_reply_message);
  if (!file || !file->valid()) return webkit_user_message_new(name.c_str(), nullptr);
  GError* error = nullptr;
  auto files = adopt(g_unix_fd_list_new());
  const bool added = g_unix_fd_list_append(files.get(), file->get(), &error) >= 0;  // a copy of its own
  ErrorPtr failed(error);
  return webkit_user_message_new_with_fd_list(name.c_str(), nullptr, added ? files.get() : nullptr);
}

WebKitUserMessage* sent_call_answer(std::string_view envelope) {
  const std::string name(send_call_message);
  if (envelope.empty()) return webkit_user_message_new(name.c_str(), nullptr);
  return webkit_user_message_new(name.c_str(),
                                 g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, envelope.data(), envelope.size(), 1));
}

}  // namespace vorna::shell::gtk
