// A text the reader may spend: its pages are given back behind the first read, and should that
// read give up after that, the second must get the whole text again and answer as it would
// over the intact text. Large texts, so that the walk passes many steps before it gives up
// near the end.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/text_reader.hpp"
#include "model/descriptors.hpp"
#include "model/state_file.hpp"
#include "sample_state.hpp"
#include "temp_folder.hpp"

namespace vorna::model {
namespace {

namespace fs = std::filesystem;
using vorna::testing::TempFolder;
using vorna::testing::write_bytes;

constexpr std::size_t page = 4096;

// The text with `member` added to the state's object just before its closing brace.
std::string with_last_member(std::string text, std::string_view member) {
  const std::size_t brace = text.rfind('}');
  text.insert(brace, std::string(",\n  ") + std::string(member));
  return text;
}

// An unknown member nested deeper than the first read walks: only the second takes it.
std::string too_deep_for_the_first_read() {
  return "\"deep\": " + std::string(70, '[') + std::string(70, ']');
}

// The texts, each with what makes the first read give up (if anything) at its very end.
struct Variant {
  const char* name;
  std::string (*make)(std::string);
  bool first_read_takes;
  bool reads;
};
const Variant variants[] = {
    {"read whole by the first read", [](std::string text) { return text; }, true, true},
    {"a member only the second read takes",
     [](std::string text) { return with_last_member(std::move(text), too_deep_for_the_first_read()); }, false, true},
    {"a record error at the end",
     [](std::string text) { return with_last_member(std::move(text), R"("selected_core": "xray")"); }, false, false},
    {"a syntax error at the end", [](std::string text) { return text + " x"; }, false, false},
};

const std::string& large_text() {
  static const std::string text = state_text(testing::sample_state(600));
  return text;
}

// Whether a whole page of the spent text reads as zeros: the walk gave it back.
bool some_page_given_back(const json::PaddedText& text) {
  const std::string_view bytes = text.text();
  for (std::size_t at = page; at + page <= bytes.size(); at += page) {
    const std::string_view one = bytes.substr(at, page);
    if (std::all_of(one.begin(), one.end(), [](char c) { return c == '\0'; })) return true;
  }
  return false;
}

TEST(SpentText, AnswersAsTheIntactTextWhetherOrNotTheFirstReadGivesUp) {
  ASSERT_GT(large_text().size(), 64 * page);
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const std::string intact = v.make(large_text());
    const auto expected = json::guarded<AppState>([&] { return json::detail::read_events<AppState>(intact); });

    json::PaddedText text = json::PaddedText::copy_of(intact);
    int read_again = 0;
    const auto answer = json::read_spent_text<AppState>(
        text,
        [&](json::PaddedText& whole) {
          ++read_again;
          whole = json::PaddedText::copy_of(intact);
          return true;
        },
        page);

    ASSERT_EQ(expected.has_value(), v.reads);
    ASSERT_EQ(answer.has_value(), expected.has_value()) << (answer ? expected.error() : answer.error());
    if (answer) {
      EXPECT_EQ(*answer, *expected);
    } else {
      EXPECT_EQ(answer.error(), expected.error());
      EXPECT_EQ(text.text(), intact) << "a refused text is left whole";
    }
    // Only a text the first read takes whole stays spent; any other was read again.
    EXPECT_EQ(read_again, v.first_read_takes ? 0 : 1);
    if (v.first_read_takes) {
      EXPECT_TRUE(some_page_given_back(text)) << "the walk gave no page back";
    }
  }
}

TEST(SpentText, ATextThatCannotBeReadAgainIsRefused) {
  json::PaddedText text =
      json::PaddedText::copy_of(with_last_member(large_text(), too_deep_for_the_first_read()));
  const auto answer = json::read_spent_text<AppState>(text, [](json::PaddedText&) { return false; }, page);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the text could not be read again");
}

TEST(SpentText, NothingGivenBackNoSecondReadOfTheFile) {
  // Shorter than a step: the first read gives up before anything was given back, so the text
  // is still whole and the file need not be read again.
  const std::string intact =
      with_last_member(state_text(testing::sample_state(2)), too_deep_for_the_first_read());
  ASSERT_LT(intact.size(), json::release_step);
  json::PaddedText text = json::PaddedText::copy_of(intact);
  int read_again = 0;
  const auto answer = json::read_spent_text<AppState>(text, [&](json::PaddedText&) {
    ++read_again;
    return false;
  });
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, testing::sample_state(2));
  EXPECT_EQ(read_again, 0);
}

// The start-up load of such files, in the default steps: the file is read again when the
// first read gives up, and the load finds what it finds for the intact text.
TEST(SpentText, TheStartUpLoadOfALargeFile) {
  const std::string text = state_text(testing::sample_state(12'000));
  ASSERT_GT(text.size(), 4 * json::release_step);
  const AppState state = testing::sample_state(12'000);
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    TempFolder temp;
    const fs::path file = temp / "state.json";
    write_bytes(file, v.make(text));
    StateFile state_file(file);
    const AppState loaded = state_file.load_state();
    EXPECT_EQ(state_file.last_load(), v.reads ? LoadOutcome::loaded : LoadOutcome::invalid);
    EXPECT_EQ(loaded, v.reads ? state : fresh_state());
  }
}

}  // namespace
}  // namespace vorna::model
