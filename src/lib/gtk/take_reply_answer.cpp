#include "lib/gtk/take_reply_answer.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>  // memfd_create
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <string>

#include "json/ascii_text.hpp"
#include "lib/gtk/object_ptr.hpp"
#include "lib/page_extension/protocol.hpp"
#include "log/log.hpp"
#include "model/file_mapping.hpp"
#include "model/unique_fd.hpp"

namespace vorna::shell::gtk {
namespace {

// A memory file holding `text` in its ASCII form and a closing NUL, sealed: no one can change,
// grow or shrink it, so the reader may map it as it is. ASCII because the script engine then
// keeps the text at one byte a character, where a single character beyond Latin-1 would make
// it two, and parses it several times faster; the NUL because the engine's reader takes the
// mapped text in place as a C string. Written straight into the file's pages, which are made
// in one go: no copy of the text on the way.
std::expected<model::UniqueFd, std::string> sealed_copy(std::string_view text) {
  model::UniqueFd file(memfd_create("vorna-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file.valid()) return std::unexpected(std::string("memfd_create: ") + std::strerror(errno));
  const std::size_t size = json::ascii_json_size(text) + 1;
  if (ftruncate(file.get(), static_cast<off_t>(size)) != 0)
    return std::unexpected(std::string("ftruncate: ") + std::strerror(errno));
  {
    const model::FileMapping pages(file.get(), size, model::FileMapping::Access::write);
    if (!pages.valid()) return std::unexpected(std::string("mmap: ") + std::strerror(errno));
    *json::write_ascii_json(text, pages.data()) = '\0';
  }  // unmapped: a file with a writable mapping cannot be sealed against writing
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
