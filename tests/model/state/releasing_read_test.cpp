// The reader that gives back the memory of a text as it passes it (the state file's) answers
// exactly as the reader that keeps it: the same records, the same messages with the same
// positions, also for faults found after most of the text is gone.

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "json/padded_text.hpp"
#include "model/json_forms.hpp"
#include "sample_state.hpp"

namespace vorna::model {
namespace {

// Replaces the last occurrence of `from` in `text` with `to`.
std::string replace_last(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.rfind(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Read {
  std::expected<AppState, std::string> result;
  int asked_again = 0;
};

Read read_releasing(const std::string& text, bool can_give_again = true) {
  Read read{std::unexpected(std::string()), 0};
  read.result = from_json_text_releasing<AppState>(json::PaddedText::copy_of(text),
                                                   [&]() -> std::optional<json::PaddedText> {
                                                     ++read.asked_again;
                                                     if (!can_give_again) return std::nullopt;
                                                     return json::PaddedText::copy_of(text);
                                                   });
  return read;
}

const std::string& sample_text() {
  // Large enough for the walk to give back most of it before the last server.
  static const std::string text = to_pretty_json(testing::sample_state(600));
  return text;
}

TEST(ReleasingRead, AnswersAsTheKeepingReader) {
  const std::string& whole = sample_text();
  const std::size_t last_server = whole.rfind("\"id\": ");
  ASSERT_GT(last_server, whole.size() / 2);
  struct Case {
    const char* name;
    std::string text;
    bool asks_again;  // the fault is one only the text itself can word, found late
  };
  const Case cases[] = {
      {"reads", whole, false},
      {"wrong type late", replace_last(whole, "\"latency_ms\": null", "\"latency_ms\": \"fast\""), false},
      {"number for a boolean at the end", replace_last(whole, "\"onboarding_completed\": ", "\"onboarding_completed\": 7, \"x\": "), false},
      {"missing field late", replace_last(whole, "\"tls\": {", "\"tlz\": {"), false},
      {"duplicate key late", replace_last(whole, "\"json_config\": ", "\"json_config\": null, \"json_config\": "), false},
      {"bad number late", replace_last(whole, "\"port\": ", "\"port\": 01"), true},
      {"bad literal in an unknown key", replace_last(whole, "\"json_config\": ", "\"unknown\": tru, \"json_config\": "),
       true},
      {"trailing comma late", replace_last(whole, "\n  ]", ",\n  ]"), true},
      {"cut after a comma", whole.substr(0, whole.find(',', last_server) + 1), true},
      {"content after the document", whole + " {}", true},
      {"cut inside a string", whole.substr(0, last_server + 3), false},  // the scan refuses it first
      {"control character late", replace_last(whole, "\"id\": \"", "\"id\": \"\x01"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kept = from_json_text<AppState>(c.text);
    const Read released = read_releasing(c.text);
    ASSERT_EQ(kept.has_value(), released.result.has_value())
        << (kept ? released.result.error() : kept.error());
    if (kept) {
      EXPECT_EQ(*released.result, *kept);
    } else {
      EXPECT_EQ(released.result.error(), kept.error());
      EXPECT_NE(kept.error().find(" at line "), std::string::npos);
    }
    EXPECT_EQ(released.asked_again, c.asks_again ? 1 : 0);
  }
}

// The positions of faults just after any point where the walk counted or gave back what it
// passed: a string value turned into a number, one in every few across the whole text.
TEST(ReleasingRead, PositionsMatchWhereverTheFaultLies) {
  const std::string whole = to_pretty_json(testing::sample_state(120));
  std::size_t faults = 0;
  std::size_t value = 0;
  for (std::size_t n = 0; (value = whole.find("\": \"", value)) != std::string::npos; ++n) {
    value += 3;
    const std::size_t end = whole.find('"', value + 1);
    ASSERT_NE(end, std::string::npos);
    if (n % 3 != 0) continue;
    std::string text = whole;
    text.replace(value, end + 1 - value, "0");
    const auto kept = from_json_text<AppState>(text);
    const Read released = read_releasing(text);
    if (kept) continue;  // a key that takes a number as well
    ++faults;
    ASSERT_FALSE(released.result) << "at byte " << value;
    ASSERT_EQ(released.result.error(), kept.error()) << "at byte " << value;
  }
  EXPECT_GT(faults, 400u);
}

TEST(ReleasingRead, ATextThatCannotBeHadAgainIsStillRefused) {
  const Read read = read_releasing(replace_last(sample_text(), "\"port\": ", "\"port\": 01"), false);
  ASSERT_FALSE(read.result);
  EXPECT_EQ(read.asked_again, 1);
  EXPECT_EQ(read.result.error(), "the text could not be read again at line 1 column 0");
}

}  // namespace
}  // namespace vorna::model
