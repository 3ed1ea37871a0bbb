// A long server list is read in runs side by side. The records, and the first fault's message
// with its position, are exactly those of a read in one walk, wherever the fault lies: at the
// ends of the runs too, and with faults in more than one of them.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/padded_text.hpp"
#include "json/record.hpp"
#include "model/descriptors.hpp"
#include "model/json_forms.hpp"
#include "sample_state.hpp"

namespace vorna::model {
namespace {

// Enough servers for four runs, whose ends lie near the 256th, 512th and 768th.
constexpr std::size_t server_count = 1100;

std::expected<AppState, std::string> read_in_one_walk(const std::string& text) {
  return json::guarded<AppState>(
      [&] { return json::detail::read_kept<AppState>(std::string_view(text), json::TextTokens::Split::never); });
}

std::expected<AppState, std::string> read_releasing(const std::string& text) {
  return from_json_text_releasing<AppState>(json::PaddedText::copy_of(text), [&]() -> std::optional<json::PaddedText> {
    return json::PaddedText::copy_of(text);
  });
}

// Every way the list can be read answers as the read in one walk does.
void expect_as_in_one_walk(const std::string& text) {
  const auto reference = read_in_one_walk(text);
  const std::expected<AppState, std::string> reads[] = {from_json_text<AppState>(text), read_releasing(text)};
  for (const auto& read : reads) {
    ASSERT_EQ(read.has_value(), reference.has_value()) << (read ? reference.error() : read.error());
    if (read) {
      EXPECT_EQ(*read, *reference);
    } else {
      EXPECT_EQ(read.error(), reference.error());
    }
  }
}

TEST(ReadInRuns, GivesTheRecordsOfOneWalk) {
  for (std::size_t count : {std::size_t{600}, server_count, std::size_t{4099}}) {
    SCOPED_TRACE(count);
    const AppState state = testing::sample_state(count);
    for (const std::string& text : {to_pretty_json(state), to_compact_json(state)}) {
      const auto read = from_json_text<AppState>(text);
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, state);
      expect_as_in_one_walk(text);
    }
  }
}

TEST(ReadInRuns, WordsTheFirstFaultAsOneWalk) {
  const AppState state = testing::sample_state(server_count);
  const std::string whole = to_pretty_json(state);
  // Where server n stands in the text.
  auto server_at = [&](std::size_t n) { return whole.find("\"" + state.servers[n].id + "\""); };
  // Puts `to` in place of the first `from` after server n's id.
  auto changed = [&](std::string text, std::size_t n, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from, server_at(n));
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const struct {
    const char* name;
    std::string_view from;
    std::string_view to;
  } faults[] = {
      {"wrong type", "\"port\": ", "\"port\": \"80\", \"unknown\": "},
      {"duplicate field", "\"port\": ", "\"port\": 1, \"port\": "},
      {"missing field", "\"address\": ", "\"adress\": "},
      {"bad literal", "\"port\": ", "\"port\": tru, \"unknown\": "},
      {"bad number", "\"port\": ", "\"port\": 01, \"unknown\": "},
      {"no comma after the server", "\n    },\n    {", "\n    }\n    {"},
      {"two commas after the server", "\n    },\n    {", "\n    },,\n    {"},
      {"the list ended early", "\n    },\n    {", "\n    }],\n    {"},
  };
  // The first and last servers, and those on either side of where the runs end.
  for (std::size_t n : {0, 255, 256, 511, 512, 767, 768, 1098}) {
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(fault.name) + " at server " + std::to_string(n));
      expect_as_in_one_walk(changed(whole, n, fault.from, fault.to));
    }
  }
  // Faults in two runs: whichever comes first in the text is the one worded.
  for (const auto& [first, second] : {std::pair{100, 900}, std::pair{900, 100}}) {
    for (const auto& [one, other] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{1, 2}}) {
      SCOPED_TRACE(std::string(faults[one].name) + " at " + std::to_string(first) + ", " + faults[other].name +
                   " at " + std::to_string(second));
      expect_as_in_one_walk(
          changed(changed(whole, first, faults[one].from, faults[one].to), second, faults[other].from, faults[other].to));
    }
  }
}

}  // namespace
}  // namespace vorna::model
