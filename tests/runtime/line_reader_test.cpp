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
  for (const auto& c : cases) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    auto sink = [&](std::string line) { lines.push_back(std::move(line)); };
    for (const auto& chunk : c.chunks) splitter.feed(chunk, sink);
    splitter.finish(sink);
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

}  // namespace
}  // namespace vorna::runtime
