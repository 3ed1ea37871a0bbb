#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::testing {

// What the state reader makes of a text, in a form two readers' answers can be compared in:
// "read\n" and the records it built (their compact text), or "refused\n" and its message.
std::string reader_answer(std::string_view text);

// A text and the answer the reader gave it when the fixture was taken.
struct ReaderCase {
  std::string text;
  std::string answer;
};

// The fixture is a gzip file of entries "<text bytes> <answer bytes>\n<text><answer>".
std::vector<ReaderCase> read_reader_cases(const std::filesystem::path& file);
bool write_reader_cases(const std::filesystem::path& file, const std::vector<ReaderCase>& cases);

}  // namespace vorna::testing
