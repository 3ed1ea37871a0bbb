#include "answers.hpp"

#include <zlib.h>

#include <cstdio>
#include <memory>

#include "model/app_state.hpp"
#include "model/json_forms.hpp"

namespace vorna::testing {

std::string reader_answer(std::string_view text) {
  auto state = model::from_json_text<model::AppState>(text);
  if (!state) return "refused\n" + state.error();
  return "read\n" + model::to_compact_json(*state);
}

namespace {

struct GzClose {
  void operator()(gzFile f) const { gzclose(f); }
};
using Gz = std::unique_ptr<std::remove_pointer_t<gzFile>, GzClose>;

bool read_exactly(gzFile f, std::string& into, std::size_t size) {
  into.resize(size);
  std::size_t got = 0;
  while (got < size) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size - got, 1u << 30));
    const int n = gzread(f, into.data() + got, chunk);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<ReaderCase> read_reader_cases(const std::filesystem::path& file) {
  std::vector<ReaderCase> cases;
  Gz f(gzopen(file.c_str(), "rb"));
  if (!f) return cases;
  for (;;) {
    std::string header;
    for (int c; (c = gzgetc(f.get())) != '\n';) {
      if (c < 0) return cases;
      header.push_back(static_cast<char>(c));
    }
    std::size_t text_bytes = 0, answer_bytes = 0;
    if (std::sscanf(header.c_str(), "%zu %zu", &text_bytes, &answer_bytes) != 2) return {};
    ReaderCase one;
    if (!read_exactly(f.get(), one.text, text_bytes) || !read_exactly(f.get(), one.answer, answer_bytes)) return {};
    cases.push_back(std::move(one));
  }
}

bool write_reader_cases(const std::filesystem::path& file, const std::vector<ReaderCase>& cases) {
  Gz f(gzopen(file.c_str(), "wb9"));
  if (!f) return false;
  for (const ReaderCase& one : cases) {
    const std::string header = std::to_string(one.text.size()) + " " + std::to_string(one.answer.size()) + "\n";
    for (const std::string* part : {&header, &one.text, &one.answer}) {
      if (!part->empty() && gzwrite(f.get(), part->data(), static_cast<unsigned>(part->size())) <= 0) return false;
    }
  }
  return true;
}

}  // namespace vorna::testing
