#include "lib/reply_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>  // memfd_create

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "json/ascii_text.hpp"
#include "json/side_by_side.hpp"
#include "lib/page_extension/protocol.hpp"
#include "model/private_file.hpp"

namespace vorna::shell {
namespace {

std::unexpected<std::string> failed(const char* step) { return std::unexpected(std::string(step) + ": " + std::strerror(errno)); }

// A long text's form is made in pieces side by side, from 2 MiB a piece, up to eight (the
// summaries of 100,000 servers are an 18 MB text).
constexpr std::size_t min_piece_bytes = std::size_t{2} << 20;
constexpr std::size_t max_pieces = 8;

// The first ASCII byte from `at` on: a piece that starts there starts a character, so the
// pieces' forms together are the form of the whole.
std::size_t character_start(std::string_view text, std::size_t at) {
  while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80) ++at;
  return at;
}

// The whole ASCII form of `text`, in a string with room for the longest (an escape of six
// bytes for a byte); the room is only reserved, not touched, beyond what the form fills.
std::string ascii_form(std::string_view text) {
  std::string form;
  form.resize_and_overwrite(6 * text.size() + json::ascii_character_room, [&](char* data, std::size_t room) {
    return json::write_ascii_json(text, data, room);
  });
  return form;
}

// The form made a buffer at a time and written in: the small buffer stays in the cache, and
// the kernel fills the file's fresh pages for a third of what first touches through a mapping
// of them cost (measured on 2 and 19 MB texts).
bool write_form(int file, std::string_view text) {
  constexpr std::size_t buffer_bytes = 64 * 1024;  // below the size the C library maps apart
  const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_bytes);
  while (!text.empty()) {
    const std::size_t written = json::write_ascii_json(text, buffer.get(), buffer_bytes);
    if (!model::write_all(file, std::string_view(buffer.get(), written))) return false;
  }
  return true;
}

// The same from pieces made side by side, written in order; false (errno set) when a write
// failed or there was no memory for the pieces.
bool write_form_in_pieces(int file, std::string_view text, std::size_t pieces) {
  std::vector<std::size_t> cuts(pieces + 1, text.size());
  cuts[0] = 0;
  // Never before the cut ahead of it: the first character from a later point starts no earlier.
  for (std::size_t k = 1; k < pieces; ++k) cuts[k] = character_start(text, json::piece_start(text.size(), pieces, k));
  std::vector<std::string> forms(pieces);
  try {
    json::run_side_by_side(pieces, [&](std::size_t k) { forms[k] = ascii_form(text.substr(cuts[k], cuts[k + 1] - cuts[k])); });
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  for (std::string& form : forms) {
    if (!model::write_all(file, form)) return false;
    form = {};
  }
  return true;
}

}  // namespace

std::expected<model::UniqueFd, std::string> sealed_reply_file(std::string_view text) {
  model::UniqueFd file(memfd_create("vorna-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file.valid()) return failed("memfd_create");
  const std::size_t pieces = json::pieces_for(text.size(), min_piece_bytes, max_pieces);
  if (!(pieces == 1 ? write_form(file.get(), text) : write_form_in_pieces(file.get(), text, pieces))) return failed("write");
  if (!model::write_all(file.get(), std::string_view("", 1))) return failed("write");
  if (fcntl(file.get(), F_ADD_SEALS, reply_file_seals | F_SEAL_SEAL) != 0)
    return failed("sealing");
  return file;
}

}  // namespace vorna::shell
