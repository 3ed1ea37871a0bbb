// Takes the answer fixture: reads the texts make_corpus.py wrote ("<length>\n<bytes>" each)
// and writes each with the answer of the reader this program was built with.
//
//   capture_answers CORPUS FIXTURE.gz
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "answers.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CORPUS FIXTURE.gz\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string corpus((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<vorna::testing::ReaderCase> cases;
  std::size_t refused = 0;
  for (std::size_t at = 0; at < corpus.size();) {
    const std::size_t line_end = corpus.find('\n', at);
    if (line_end == std::string::npos) return 1;
    const std::size_t size = std::stoul(corpus.substr(at, line_end - at));
    std::string text = corpus.substr(line_end + 1, size);
    at = line_end + 1 + size;
    std::string answer = vorna::testing::reader_answer(text);
    if (answer.starts_with("refused\n")) ++refused;
    cases.push_back({std::move(text), std::move(answer)});
  }
  if (!vorna::testing::write_reader_cases(argv[2], cases)) return 1;
  std::printf("%zu texts, %zu refused\n", cases.size(), refused);
  return 0;
}
