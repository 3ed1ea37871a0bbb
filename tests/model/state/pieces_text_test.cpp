// Long lists of records are written in pieces side by side and spliced: their text must be the
// bytes of one writer going through the list in order. The one-writer text is made on a thread
// whose affinity is a single processor, where the piece runner makes one piece.

#include <gtest/gtest.h>
#include <sched.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "json/side_by_side.hpp"
#include "model/json_forms.hpp"
#include "model/state_file.hpp"
#include "sample_state.hpp"

namespace vorna::model {
namespace {

// `make()` on a thread of its own that may run on one processor only.
template <class Make>
std::string on_one_processor(Make make) {
  std::string text;
  bool narrowed = false;
  std::thread([&] {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) != 0) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &mask)) continue;
      CPU_ZERO(&mask);
      CPU_SET(cpu, &mask);
      break;
    }
    narrowed = ::sched_setaffinity(0, sizeof mask, &mask) == 0 && json::usable_processors() == 1;
    text = make();
  }).join();
  if (!narrowed) ADD_FAILURE() << "could not narrow a thread to one processor";
  return text;
}

// Equal texts, or where they part (a whole text in a message would be megabytes).
::testing::AssertionResult same_text(const std::string& got, const std::string& expected) {
  if (got == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << expected.size() << ", parting at byte "
                                       << at << ": ..." << got.substr(from, 80) << "... against ..."
                                       << expected.substr(from, 80) << "...";
}

TEST(TextInPieces, LongListsGiveTheBytesOfOneWriter) {
  if (json::usable_processors() < 2) GTEST_SKIP() << "one processor: every list is one piece";
  // Counts around the size of a piece and of the split into two, three and the most pieces.
  const std::vector<std::size_t> counts = {4095, 4096, 8191, 8192, 8193, 12'289, 40'000};
  for (std::size_t count : counts) {
    SCOPED_TRACE(count);
    const AppState state = testing::sample_state(count);
    if (count >= 8192) {
      ASSERT_GT(json::pieces_for(state.servers.size(), 4096, 8), 1u);
    }
    // The state (its lists two levels deep, pretty), and a list alone at the top in both layouts.
    const std::string whole = state_text(state);
    EXPECT_TRUE(same_text(whole, on_one_processor([&] { return state_text(state); })));
    EXPECT_TRUE(same_text(to_pretty_json(state.servers), on_one_processor([&] { return to_pretty_json(state.servers); })));
    EXPECT_TRUE(
        same_text(to_compact_json(state.servers), on_one_processor([&] { return to_compact_json(state.servers); })));
    // And the text reads back as the state it was made from.
    auto read = from_json_text<AppState>(whole);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(*read == state);
  }
}

TEST(TextInPieces, EmptyAndShortListsBesideLongOnes) {
  if (json::usable_processors() < 2) GTEST_SKIP() << "one processor: every list is one piece";
  AppState state = testing::sample_state(10'000);
  state.subscriptions.clear();
  state.routing_rules.clear();
  const std::string text = state_text(state);
  EXPECT_TRUE(same_text(text, on_one_processor([&] { return state_text(state); })));
  EXPECT_NE(text.find("\"subscriptions\": []"), std::string::npos);
}

}  // namespace
}  // namespace vorna::model
