#include "runtime/line_reader.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace vorna::runtime {
namespace {

struct SplitCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

void check(const std::vector<SplitCase>& cases) {
  for (const auto& c : cases) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto sink = [&](std::string line) { lines.push_back(std::move(line)); };
    for (const auto& chunk : c.chunks) splitter.feed(chunk, sink);
    splitter.finish(sink);
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(LineSplitter, Table) {
  const std::vector<SplitCase> cases = {
      {"crlf, lf, empty line, last line without ending", {"a\r\nb\n\nc"}, {"a", "b", "", "c"}},
      {"a carriage return inside a line stays", {"x\ry\n"}, {"x\ry"}},
      {"two carriage returns keep one", {"z\r\r\n"}, {"z\r"}},
      {"a lone carriage return at the end stays", {"end\r"}, {"end\r"}},
      {"no bytes, no line", {}, {}},
      {"only a line feed", {"\n"}, {""}},
      {"crlf split across chunks", {"ab\r", "\ncd", "\n"}, {"ab", "cd"}},
      {"line split across many chunks", {"l", "o", "n", "g\n"}, {"long"}},
      {"bytes kept as they are", {"\xff\xfe\n"}, {"\xff\xfe"}},
  };
  check(cases);
}

TEST(LineSplitter, LongLinesAreCutWithAMark) {
  const std::string full(max_line_bytes, 'a');
  const std::string mark(line_cut_mark);
  const std::string e_acute = "\xC3\xA9";
  const std::vector<SplitCase> cases = {
      {"exactly the limit stays whole", {full + "\n"}, {full}},
      {"one byte more is cut", {full + "b\n"}, {full + mark, "b"}},
      {"cut without a line feed, rest at the end", {full, "bc"}, {full + mark, "bc"}},
      {"two pieces and a rest, fed byte chunks", {full, full, "z\nnext\n"}, {full + mark, full + mark, "z", "next"}},
      // A two-byte sequence across the limit goes whole into the next piece.
      {"a UTF-8 sequence is not split", {full.substr(1) + e_acute + "b\n"},
       {full.substr(1) + mark, e_acute + "b"}},
  };
  check(cases);
}

}  // namespace
}  // namespace vorna::runtime
