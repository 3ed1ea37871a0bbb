#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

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
std::expected<void, WriteFailure> write_private_file(const std::filesystem::path& file, std::string_view text);

// "<what> <path>: <error text of errno value>".
std::string path_failure(std::string_view what, const std::filesystem::path& path, int error);

// open(2), retried on EINTR.
int open_retrying(const char* path, int flags, unsigned mode = 0);

// write(2) until all of `text` is written, retried on EINTR; false (errno set) on a failure.
bool write_all(int fd, std::string_view text);

}  // namespace vorna::model
