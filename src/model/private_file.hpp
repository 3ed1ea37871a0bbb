#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/unique_fd.hpp"

namespace vorna::model {

// Why a private write failed: the step and path in words, and the system's error number.
struct WriteFailure {
  std::string message;  // "cannot create <path>: <error text>"
  int error = 0;        // errno of the step that failed
};

// Replaces `file` with `text` atomically and privately: a temporary file of a fresh random
// name in the same folder, created with O_EXCL|O_NOFOLLOW and mode 0600 (so nothing planted
// there is followed or blocks the write), written, fsynced, renamed over `file`; then the
// folder is fsynced. On failure the old file is untouched and the temporary file is gone.
// `file` itself is replaced, never written through: a link at its name is replaced too.
// The temporary file is locked (flock) while it is written, so that remove_left_temporaries
// of another run leaves it alone.
std::expected<void, WriteFailure> write_private_file(const std::filesystem::path& file, std::string_view text);

// Why a private file could not be opened or read.
enum class OpenFailure : std::uint8_t {
  absent,       // nothing at the name
  link,         // a symbolic link at the name: never followed
  directory,    // a folder of that name
  not_regular,  // a FIFO, socket or device
  unreadable,   // could not be opened, examined or read
  too_large,    // more than the reader's limit
};

// A private file open for reading, and what fstat found on the open descriptor.
struct OpenedFile {
  UniqueFd fd;
  struct stat info {};
};

// Opens `file` for reading as a private file of ours is opened: never through a link at its
// name (O_NOFOLLOW), never waiting for a writer of a FIFO put there, and a regular file only,
// as the open descriptor shows (nothing can be swapped in between a check and the open).
std::expected<OpenedFile, OpenFailure> open_private_file(const std::filesystem::path& file);

// The whole of a private file (opened as open_private_file does) of at most `limit` bytes,
// and its fstat as opened: readers that trust a file only when it is ours check it there.
struct PrivateText {
  std::string text;
  struct stat info {};
};
std::expected<PrivateText, OpenFailure> read_private_file(const std::filesystem::path& file, std::size_t limit);

// Whether `name` is a temporary name write_private_file gives a replacement of a file named
// `base`: "<base>.tmp-" followed by its random letters and digits. Gives the base, or nothing.
std::optional<std::string_view> temporary_base(std::string_view name);

// Removes what killed writes left behind in `dir`: regular files of this user named as
// write_private_file names its temporary files, for a base name that `ours` accepts, which no
// write holds now. Nothing else in the folder, and nothing below it, is looked at. Gives the
// names removed.
std::vector<std::string> remove_left_temporaries(const std::filesystem::path& dir,
                                                 const std::function<bool(std::string_view base)>& ours);

// "<what> <path>: <error text of errno value>".
std::string path_failure(std::string_view what, const std::filesystem::path& path, int error);

// open(2), retried on EINTR.
int open_retrying(const char* path, int flags, unsigned mode = 0);

// write(2) until all of `text` is written, retried on EINTR; false (errno set) on a failure.
bool write_all(int fd, std::string_view text);

}  // namespace vorna::model
