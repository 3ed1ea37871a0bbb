#include "lib/gtk/take_reply_answer.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>  // memfd_create
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <memory>
#include <string>

#include "json/ascii_text.hpp"
#include "lib/gtk/object_ptr.hpp"
#include "lib/page_extension/protocol.hpp"
#include "log/log.hpp"
#include "model/private_file.hpp"
#include "model/unique_fd.hpp"

namespace vorna::shell::gtk {
namespace {

// A memory file holding `text` in its ASCII form and a closing NUL, sealed: no one can change,
// grow or shrink it, so the reader may map it as it is. ASCII because the script engine then
// keeps the text at one byte a character, where a single character beyond Latin-1 would make
// it two, and parses it several times faster; the NUL because the engine's reader takes the
// mapped text in place as a C string. The form is made a buffer at a time and written in:
// the small buffer stays in the cache, and the kernel fills the file's fresh pages for a third
// of what first touches through a mapping of them cost (measured on 2 and 19 MB texts).
std::expected<model::UniqueFd, std::string> sealed_copy(std::string_view text) {
  model::UniqueFd file(memfd_create("vorna-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file.valid()) return std::unexpected(std::string("memfd_create: ") + std::strerror(errno));
  constexpr std::size_t buffer_bytes = 64 * 1024;  // below the size the C library maps apart
  const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_bytes);
  while (!text.empty()) {
    const std::size_t written = json::write_ascii_json(text, buffer.get(), buffer_bytes);
    if (!model::write_all(file.get(), std::string_view(buffer.get(), written)))
      return std::unexpected(std::string("write: ") + std::strerror(errno));
  }
  if (!model::write_all(file.get(), std::string_view("", 1)))
    return std::unexpected(std::string("write: ") + std::strerror(errno));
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
