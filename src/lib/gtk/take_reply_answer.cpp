#include "lib/gtk/take_reply_answer.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <string>

#include "lib/gtk/object_ptr.hpp"
#include "lib/page_extension/protocol.hpp"
#include "log/log.hpp"
#include "model/unique_fd.hpp"

namespace vorna::shell::gtk {
namespace {

// A memory file holding exactly `text`, sealed: no one can change, grow or shrink it, so the
// reader may map it as it is.
std::expected<model::UniqueFd, std::string> sealed_copy(std::string_view text) {
  model::UniqueFd file(memfd_create("vorna-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file.valid()) return std::unexpected(std::string("memfd_create: ") + std::strerror(errno));
  while (!text.empty()) {
    const ssize_t written = write(file.get(), text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return std::unexpected(std::string("write: ") + std::strerror(errno));
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return std::unexpected(std::string("sealing: ") + std::strerror(errno));
  return file;
}

}  // namespace

WebKitUserMessage* take_reply_answer(std::optional<std::string_view> text) {
  const std::string name(take_reply_message);
  if (!text) return webkit_user_message_new(name.c_str(), nullptr);
  auto file = sealed_copy(*text);
  if (!file) {
    static const auto logger = log::target("vorna::shell::bridge");
    logger->error("A large result could not be handed to the page: {}", file.error());
    return webkit_user_message_new(name.c_str(), nullptr);
  }
  GError* error = nullptr;
  auto files = adopt(g_unix_fd_list_new());
  const bool added = g_unix_fd_list_append(files.get(), file->get(), &error) >= 0;  // a copy of its own
  ErrorPtr failed(error);
  return webkit_user_message_new_with_fd_list(name.c_str(), nullptr, added ? files.get() : nullptr);
}

}  // namespace vorna::shell::gtk
