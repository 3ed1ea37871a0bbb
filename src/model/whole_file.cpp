#include "model/whole_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

#include "json/pages.hpp"
#include "json/side_by_side.hpp"

namespace vorna::model {
namespace {

// More pieces than four gain little: the memory's bandwidth is shared.
constexpr std::size_t min_piece_bytes = std::size_t{8} << 20;
constexpr std::size_t max_pieces = 4;

// Fills [from, to) of `data` with the file's bytes there. False on a failed read or when the
// file ends before `to`.
bool read_piece(int fd, char* data, std::size_t from, std::size_t to) {
  json::populate_pages(data + from, to - from);
  while (from < to) {
    const ssize_t n = ::pread(fd, data + from, to - from, static_cast<off_t>(from));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    from += static_cast<std::size_t>(n);
  }
  return true;
}

// The file's first `size` bytes into `data`, in pieces side by side.
bool read_in_pieces(int fd, char* data, std::size_t size) {
  const std::size_t pieces = json::pieces_for(size, min_piece_bytes, max_pieces);
  std::atomic<bool> complete = true;
  json::run_side_by_side(pieces, [&](std::size_t k) {
    if (!read_piece(fd, data, json::piece_start(size, pieces, k), json::piece_start(size, pieces, k + 1))) complete = false;
  });
  return complete;
}

// Reads on from the file's offset into `out` after what it holds, first into `room` bytes,
// more only should the file be longer. The room is not zeroed first: the reads fill it.
ReadResult read_to_end(int fd, std::string& out, std::size_t room, std::size_t limit) {
  std::size_t filled = out.size();
  std::optional<ReadResult> result;
  while (!result) {
    if (filled == room) room = std::min(limit + 1, std::max<std::size_t>(65536, room * 2));
    out.resize_and_overwrite(room, [&](char* data, std::size_t size) {
      while (filled < size) {
        ssize_t n = ::read(fd, data + filled, size - filled);
        if (n == 0) {
          result = ReadResult::complete;
          break;
        }
        if (n < 0) {
          if (errno == EINTR) continue;
          result = ReadResult::failed;
          break;
        }
        filled += static_cast<std::size_t>(n);
        if (filled > limit) {
          result = ReadResult::too_large;
          break;
        }
      }
      return filled;
    });
  }
  return *result;
}

}  // namespace

ReadResult read_whole_file(int fd, std::string& out, std::size_t size, std::size_t limit) {
  size = std::min(size, limit);
  if (size > 0) {
    bool complete = false;
    out.resize_and_overwrite(size, [&](char* data, std::size_t) {
      complete = read_in_pieces(fd, data, size);
      return complete ? size : 0;
    });
    // A file that shrank meanwhile is read again from its start, in one piece: its size is
    // not known. The offset is still at the start, pread leaves it.
    if (!complete) out.clear();
    else if (::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) return ReadResult::failed;
  }
  return read_to_end(fd, out, size + 1, limit);
}

}  // namespace vorna::model
