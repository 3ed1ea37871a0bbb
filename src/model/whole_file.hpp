#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorna::model {

enum class ReadResult : std::uint8_t { complete, failed, too_large };

// Reads the open file `fd`, from its start, to its end into the empty `out`: at most `limit`
// bytes. `size` is the file's size as last seen, a hint only (the file may have grown or
// shrunk since): `out` is expected to hold room for it and one byte more, so that reaching
// the end needs no second buffer. A large file is read in pieces side by side, each into
// pages made resident in one call: copying from the system's cache is bound by what one core
// moves.
ReadResult read_whole_file(int fd, std::string& out, std::size_t size, std::size_t limit);

}  // namespace vorna::model
