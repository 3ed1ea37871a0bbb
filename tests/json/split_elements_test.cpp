// A long array split into runs for readers side by side: the runs cover its elements in order,
// each ends after its last one, and the walk goes on after the array with positions counted as
// in one walk; the first fault in reading order is the one that comes out.

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/padded_text.hpp"
#include "json/position.hpp"
#include "json/side_by_side.hpp"
#include "json/text_tokens.hpp"

namespace vorna::json {
namespace {

constexpr std::size_t element_count = 1000;

// {"list":[ ... ],"after":true} with elements whose strings hold commas, brackets, escapes and
// line feeds around the commas between them, where the runs are cut.
std::string sample_text() {
  std::string text = "{\"list\":[";
  for (std::size_t i = 0; i < element_count; ++i) {
    if (i != 0) text += i % 2 == 0 ? ",\n  " : "\n,";
    text += "{\"n\":" + std::to_string(i) + R"(,"s":"a,b]}\"q\n","deep":[[1],{"x":[]}]})";
  }
  text += "],\n\"after\":true}";
  return text;
}

// Opens the list: the walk stands right after its bracket.
void open_list(TextTokens& t) {
  ASSERT_EQ(t.next().kind, TokenKind::begin_object);
  ASSERT_EQ(t.next().kind, TokenKind::key);
  ASSERT_EQ(t.next().kind, TokenKind::begin_array);
  ASSERT_EQ(t.count_elements(), element_count);
}

// Reads a run's elements: each an object whose "n" is its place in the whole list.
void read_run(const TextTokens::ElementRun& run) {
  TextTokens& t = *run.events;
  for (std::size_t i = 0; i < run.elements; ++i) {
    ASSERT_EQ(t.next().kind, TokenKind::begin_object);
    ASSERT_EQ(t.text_of(t.next()), "n");
    const Token& n = t.next();
    ASSERT_EQ(n.kind, TokenKind::unsigned_);
    ASSERT_EQ(n.value.u, run.first_element + i);
    for (int depth = 1; depth > 0;) {
      const TokenKind kind = t.next().kind;
      if (kind == TokenKind::begin_object || kind == TokenKind::begin_array) ++depth;
      if (kind == TokenKind::end_object || kind == TokenKind::end_array) --depth;
    }
  }
  ASSERT_EQ(t.next().kind, TokenKind::end_array);
}

TEST(SplitElements, RunsCoverTheArrayAndTheWalkGoesOnAfterIt) {
  const std::string text = sample_text();
  for (const auto behind : {TextTokens::Behind::kept, TextTokens::Behind::released}) {
    SCOPED_TRACE(behind == TextTokens::Behind::kept ? "kept" : "released");
    // The pages of a text given back are gone for good: the walk has a copy of its own.
    const PaddedText own = PaddedText::copy_of(text);
    TextTokens t(own.text(), own, std::nullopt, behind);
    open_list(t);
    const std::vector<TextTokens::ElementRun> runs = t.split_elements();
    if (usable_processors() > 1) {
      ASSERT_GT(runs.size(), 1u);
    }
    std::size_t next = 0;
    for (const auto& run : runs) {
      EXPECT_EQ(run.first_element, next);
      next += run.elements;
      read_run(run);
    }
    EXPECT_EQ(next, runs.empty() ? 0 : element_count);
    if (runs.empty()) continue;
    t.join(runs, std::vector<std::exception_ptr>(runs.size()));
    const Token& end = t.next();
    ASSERT_EQ(end.kind, TokenKind::end_array);
    // Positions after the array are counted as in one walk: the line feeds beside the commas
    // where the runs were cut included.
    EXPECT_EQ(t.position_suffix(end.end + 3), position_suffix(text, end.end + 3));
    EXPECT_EQ(t.text_of(t.next()), "after");
    EXPECT_EQ(t.next().kind, TokenKind::boolean);
    EXPECT_EQ(t.next().kind, TokenKind::end_object);
    EXPECT_TRUE(t.at_end());
  }
}

// A run gives back the index entries it passes, the first element's included, whichever
// page that lands it on: the walk's own positions never read them again. The list starts
// after a padding of every length, so that its first entry begins a page of the index in one
// of the texts wherever the index lies.
TEST(SplitElements, TheWalkNeedsNoEntryARunGaveBack) {
  // Runs long enough to give back pages of the index behind them.
  constexpr std::size_t long_list = 4 * element_count;
  std::string elements;
  for (std::size_t i = 0; i < long_list; ++i) elements += (i == 0 ? "{\"n\":" : ",\n{\"n\":") + std::to_string(i) + "}";
  for (std::size_t pad = 1; pad <= 512; ++pad) {
    std::string text = "{\"pad\":[0";
    for (std::size_t i = 1; i < pad; ++i) text += ",0";
    text += "],\n\"list\":[" + elements + "],\n\"after\":true}";
    const PaddedText own = PaddedText::copy_of(text);
    TextTokens t(own.text(), own, std::nullopt, TextTokens::Behind::released);
    ASSERT_EQ(t.next().kind, TokenKind::begin_object);
    ASSERT_EQ(t.next().kind, TokenKind::key);
    for (Token token = t.next(); token.kind != TokenKind::end_array;) token = t.next();
    ASSERT_EQ(t.text_of(t.next()), "list");
    ASSERT_EQ(t.next().kind, TokenKind::begin_array);
    ASSERT_EQ(t.count_elements(), long_list);
    const std::vector<TextTokens::ElementRun> runs = t.split_elements();
    if (runs.empty()) GTEST_SKIP() << "one CPU: the list is not split";
    for (const auto& run : runs) {
      TextTokens& events = *run.events;
      for (Token token = events.next(); token.kind != TokenKind::end_array;) token = events.next();
    }
    t.join(runs, std::vector<std::exception_ptr>(runs.size()));
    const Token& end = t.next();
    ASSERT_EQ(end.kind, TokenKind::end_array) << "padding " << pad;
    ASSERT_EQ(t.position_suffix(end.end + 2), position_suffix(text, end.end + 2)) << "padding " << pad;
  }
}

TEST(SplitElements, TheFirstFaultInReadingOrderComesOut) {
  const std::string text = sample_text();
  // A record's fault, placed at an offset of the text, and a fault of any other kind.
  auto placed_at = [](std::size_t offset) { return std::make_exception_ptr(ReadError{"bad", offset}); };
  const auto other = std::make_exception_ptr(TextRefused{});
  struct Case {
    const char* name;
    std::size_t faulty_run;  // the first that faults
    bool placed;
  };
  for (const Case c : {Case{"placed in the first run", 0, true}, Case{"placed in the last run", 9, true},
                       Case{"of another kind", 0, false}}) {
    SCOPED_TRACE(c.name);
    TextTokens t(text, text);
    open_list(t);
    const std::vector<TextTokens::ElementRun> runs = t.split_elements();
    if (runs.size() < 2) GTEST_SKIP() << "one CPU: the list is not split";
    const std::size_t faulty = std::min(c.faulty_run, runs.size() - 1);
    // Somewhere inside the faulty run, whose part of the text lies between its neighbours'.
    const std::size_t offset = text.find("\"deep\"", text.find("{\"n\":" + std::to_string(runs[faulty].first_element + 1) + ","));
    std::vector<std::exception_ptr> faults(runs.size());
    faults[faulty] = c.placed ? placed_at(offset) : other;
    // A later run's fault never comes first.
    if (faulty + 1 < runs.size()) faults[faulty + 1] = placed_at(text.size() - 3);
    if (c.placed) {
      try {
        t.join(runs, faults);
        ADD_FAILURE() << "no fault came out";
      } catch (const ReadError& e) {
        EXPECT_EQ(e.message, "bad" + position_suffix(text, offset));
        EXPECT_FALSE(e.place);
      }
    } else {
      EXPECT_THROW(t.join(runs, faults), ReadSequentially);
    }
  }
}

TEST(SplitElements, ShortArraysAndParsedSyntaxErrorsAreNotSplit) {
  // Below a run's worth of elements per run there is nothing to gain.
  std::string few = "[";
  for (int i = 0; i < 300; ++i) few += i == 0 ? "{}" : ",{}";
  few += "]";
  TextTokens a(few, few);
  ASSERT_EQ(a.next().kind, TokenKind::begin_array);
  ASSERT_EQ(a.count_elements(), 300u);
  EXPECT_TRUE(a.split_elements().empty());
  // A read that may not split (one that words a fault) never does.
  const std::string text = sample_text();
  TextTokens b(text, text, std::nullopt, TextTokens::Behind::kept, TextTokens::Split::never);
  open_list(b);
  EXPECT_TRUE(b.split_elements().empty());
  // Nor does a walk that has gone on since the count.
  TextTokens c(text, text);
  open_list(c);
  c.next();
  EXPECT_TRUE(c.split_elements().empty());
}

}  // namespace
}  // namespace vorna::json
