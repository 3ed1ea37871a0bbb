// Reading a whole file, in pieces side by side when it is large: the bytes come out whole
// whether the size it was told is right, too small (the file grew), too large (it shrank) or
// beyond the limit.

#include <fcntl.h>

#include <string>

#include <gtest/gtest.h>

#include "model/unique_fd.hpp"
#include "model/whole_file.hpp"
#include "temp_folder.hpp"

namespace vorna::model {
namespace {

// Bytes that differ from one position to the next, so that a piece put in the wrong place or
// read twice shows.
std::string numbered_bytes(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  for (std::size_t i = 0; bytes.size() < size; ++i) bytes += std::to_string(i) + ',';
  bytes.resize(size);
  return bytes;
}

TEST(ReadWholeFile, GivesTheFileWhateverSizeItWasTold) {
  const std::size_t large = std::size_t{40} << 20;  // enough for several pieces
  const std::string bytes = numbered_bytes(large);
  struct Case {
    const char* name;
    std::size_t file_size;
    std::size_t told;
    std::size_t limit;
    ReadResult result;
  };
  const Case cases[] = {
      {"large, told its size", large, large, large, ReadResult::complete},
      {"large, grew since", large, large / 3, large, ReadResult::complete},
      {"large, shrank since", large / 2 + 7, large, large, ReadResult::complete},
      {"small", 100, 100, large, ReadResult::complete},
      {"empty", 0, 0, large, ReadResult::complete},
      {"told nothing", 70'000, 0, large, ReadResult::complete},
      {"beyond the limit", large, large, large - 1, ReadResult::too_large},
      {"beyond the limit, told less", large, 1000, large / 2, ReadResult::too_large},
  };
  testing::TempFolder temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = temp / "file";
    testing::write_bytes(path, std::string_view(bytes).substr(0, c.file_size));
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(in.valid());
    std::string text;
    text.reserve(c.told + 1);
    ASSERT_EQ(read_whole_file(in.get(), text, c.told, c.limit), c.result);
    if (c.result == ReadResult::complete) {
      ASSERT_EQ(text.size(), c.file_size);
      EXPECT_TRUE(text == bytes.substr(0, c.file_size));
    }
  }
}

}  // namespace
}  // namespace vorna::model
