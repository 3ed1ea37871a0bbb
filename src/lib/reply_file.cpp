#include "lib/reply_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>  // memfd_create

#include <cerrno>
#include <cstring>
#include <memory>

#include "json/ascii_text.hpp"
#include "lib/page_extension/protocol.hpp"
#include "model/private_file.hpp"

namespace vorna::shell {
namespace {

std::unexpected<std::string> failed(const char* step) { return std::unexpected(std::string(step) + ": " + std::strerror(errno)); }

}  // namespace

std::expected<model::UniqueFd, std::string> sealed_reply_file(std::string_view text) {
  model::UniqueFd file(memfd_create("vorna-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file.valid()) return failed("memfd_create");
  // The form is made a buffer at a time and written in: the small buffer stays in the cache,
  // and the kernel fills the file's fresh pages for a third of what first touches through a
  // mapping of them cost (measured on 2 and 19 MB texts).
  constexpr std::size_t buffer_bytes = 64 * 1024;  // below the size the C library maps apart
  const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_bytes);
  while (!text.empty()) {
    const std::size_t written = json::write_ascii_json(text, buffer.get(), buffer_bytes);
    if (!model::write_all(file.get(), std::string_view(buffer.get(), written))) return failed("write");
  }
  if (!model::write_all(file.get(), std::string_view("", 1))) return failed("write");
  if (fcntl(file.get(), F_ADD_SEALS, reply_file_seals | F_SEAL_SEAL) != 0)
    return failed("sealing");
  return file;
}

}  // namespace vorna::shell
