// The state reader against the answers an earlier reader gave to the same texts, taken once
// and kept as a fixture (see make_corpus.py and capture_answers.cpp): the golden states, the
// fuzz seeds, the rows of reader_messages_test.cpp, states of hundreds of servers, and
// seeded mutations of them all. Every text must read to the same records or be refused with
// the same message at the same line and column, whichever entry point reads it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "answers.hpp"
#include "json/padded_text.hpp"
#include "model/app_state.hpp"
#include "model/json_forms.hpp"

namespace vorna::testing {
namespace {

const std::vector<ReaderCase>& fixture() {
  static const std::vector<ReaderCase> cases = read_reader_cases(VORNA_FIXTURES_DIR "/json_reader/answers.gz");
  return cases;
}

std::string padded_answer(const std::string& text) {
  auto state = model::from_json_text<model::AppState>(json::PaddedText::copy_of(text));
  if (!state) return "refused\n" + state.error();
  return "read\n" + model::to_compact_json(*state);
}

TEST(ReaderFixture, HoldsBothKindsOfAnswer) {
  std::size_t read = 0, refused = 0;
  for (const ReaderCase& one : fixture()) (one.answer.starts_with("read\n") ? read : refused) += 1;
  EXPECT_GE(read, 1000u);
  EXPECT_GE(refused, 10000u);
}

TEST(ReaderFixture, EveryTextGetsTheSameAnswer) {
  ASSERT_FALSE(fixture().empty());
  std::size_t different = 0;
  for (std::size_t i = 0; i < fixture().size(); ++i) {
    const ReaderCase& one = fixture()[i];
    const std::string answer = reader_answer(one.text);
    if (answer == one.answer && padded_answer(one.text) == one.answer) continue;
    if (++different <= 10) {
      ADD_FAILURE() << "text " << i << ": " << ::testing::PrintToString(one.text.substr(0, 400)) << "\nexpected "
                    << one.answer.substr(0, 400) << "\nbut got  " << answer.substr(0, 400);
    }
  }
  EXPECT_EQ(different, 0u) << "of " << fixture().size();
}

}  // namespace
}  // namespace vorna::testing
