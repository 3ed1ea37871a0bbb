#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/padded_text.hpp"
#include "json/position.hpp"
#include "json/syntax_error.hpp"
#include "json/token_stream.hpp"

namespace vorna::json {

// Offsets and lengths are 32-bit (and simdjson's limit is 4 GiB); a longer text is refused
// before scanning.
inline constexpr std::size_t max_text_bytes = 0xFFFF'FFFF;

// The valid part of a refused text followed by its completion: a whole document.
PaddedText valid_part(std::string_view text, const SyntaxError& syntax);

// Thrown inside a read and caught at its boundary; never leaves the json module's readers.
struct ReadError {
  std::string message;  // with the position suffix already added for text
  // In a run of a walk (TextTokens::split_elements), where the fault lies: its walk adds the
  // position once the line feeds before the run are known.
  std::optional<std::size_t> place = std::nullopt;
};

// Thrown by TextTokens when the text is refused (by simdjson's scan or by the walk over its
// index): the read starts again over the valid part that find_syntax_error marks, so that the
// message is nlohmann's and comes in reading order. Never leaves the json module's readers.
struct TextRefused {};

// Thrown when a large array read in runs side by side failed in one of them, whatever the
// cause: the text is then read again in one walk, which finds the fault and words it in
// reading order. Never leaves the json module's readers.
struct ReadSequentially {};

// The events of one JSON text, one at a time, walked over the structural index of simdjson's
// SIMD scan: no list of events and no copy of unescaped strings, so a large text costs little
// beyond itself, its index and the records read from it.
//
// A read over the whole text (no syntax error given) throws TextRefused at the first thing
// refused. A read over the valid part of a refused text ends in an error token at
// the given syntax error, which the cursor raises when the reader reaches it.
class TextTokens {
 public:
  // What becomes of the text and the index behind the walk.
  enum class Behind : std::uint8_t {
    kept,
    // Their pages go back to the system as the walk passes them (only for a text the caller
    // has handed over for good and reads no more); positions are kept by counting the line
    // feeds of what goes.
    released,
  };
  // Whether a large array of large elements may be read in runs side by side
  // (split_elements): not for a text read again to word its fault.
  enum class Split : bool { never, allowed };

  // `source` is the whole text: positions in messages are counted in it. `text` is what is
  // scanned: the source itself, or its valid part followed by the completion. Nothing past
  // its end is read, so any text is scanned where it lies; a padded one lets the strings at
  // its very end be unescaped in place too.
  TextTokens(std::string_view source, std::string_view text, std::optional<SyntaxError> syntax = std::nullopt,
             Behind behind = Behind::kept, Split split = Split::allowed)
      : TextTokens(source, text, text.size(), std::move(syntax), behind, split) {}
  TextTokens(std::string_view source, const PaddedText& text, std::optional<SyntaxError> syntax = std::nullopt,
             Behind behind = Behind::kept, Split split = Split::allowed)
      : TextTokens(source, text.text(), text.size() + PaddedText::padding, std::move(syntax), behind, split) {}
  ~TextTokens();
  TextTokens(const TextTokens&) = delete;
  TextTokens& operator=(const TextTokens&) = delete;

  // The next event; made on first use, so that little past what the reader asked for is read
  // (a key's value may come with it).
  const Token& peek() {
    if (ready_ == 0) produce();
    return tokens_[current_];
  }
  // Consumes the next event. The reference stays valid until the event after it is consumed.
  const Token& next() {
    const Token& t = peek();
    --ready_;
    current_ = (current_ + 1) % slot_count;
    return t;
  }
  // Whether the document is read to its end (and nothing but whitespace follows it).
  bool at_end() {
    peek();
    return finished_;
  }
  std::string_view text_of(const Token& t) const {
    return texts_[&t - tokens_];
  }
  const std::string& error_message() const { return syntax_->message; }
  std::string position_suffix(std::size_t offset) const;
  std::size_t input_bytes() const { return source_.size(); }
  // The number of elements of the array whose begin_array was consumed last, counted ahead;
  // 0 when unknown.
  std::size_t count_elements();
  // Whether part of the text is gone: a refused text must then be had again to word its error.
  bool released_any() const { return released_ != 0 || released_by_runs_; }

  // A walk over whole elements of the array just opened, for a reader on a thread of its own:
  // its events end with an end_array where its last element ends. Its messages carry no
  // position; a fault in a run is found again by a read in one walk (ReadSequentially).
  struct ElementRun {
    std::unique_ptr<TextTokens> events;
    std::size_t first_element = 0;
    std::size_t elements = 0;
  };
  // The array whose elements count_elements counted last, split into runs of about equal
  // length; none when it is too short to be worth it, or may not be split.
  std::vector<ElementRun> split_elements();
  // After the runs ended, with what each threw (null for none): the walk goes on at the
  // array's closing bracket, with the line feeds the runs counted. The first fault in reading
  // order is thrown instead: a record's error with its position, as one walk words it, and
  // anything else as ReadSequentially.
  void join(const std::vector<ElementRun>& runs, const std::vector<std::exception_ptr>& faults);
  // Whether this walk is a run of another: its faults are placed by that walk.
  bool is_run() const { return run_; }

 private:
  struct Index;
  enum class Expect : std::uint8_t { value, value_or_close, key_or_close, key, comma_or_close };
  // Events made and not yet consumed, and the one consumed before them (still valid): a key
  // and its value are made together, so three are needed; four keep the arithmetic a mask.
  static constexpr int slot_count = 4;
  struct Spare {
    std::string unescaped;  // holds the slot's text when the string had escapes
    std::string near_end;   // a string at the text's very end, with room after it to unescape
  };

  TextTokens(std::string_view source, std::string_view text, std::size_t readable, std::optional<SyntaxError> syntax,
             Behind behind, Split split);
  // A run of `walk` over the structurals [first, stop), counting line feeds from the byte
  // `counted_from` on.
  TextTokens(const TextTokens& walk, std::size_t first, std::size_t stop, std::size_t counted_from);
  void produce();
  // The common events (commas, keys, closing brackets, plain strings, literals and small
  // integers) well inside the valid part; false, with nothing changed, for anything else.
  [[gnu::always_inline]] bool produce_common();
  // A value at structural k that cannot be refused, made without checks; false when it needs them.
  [[gnu::always_inline]] bool plain_value(std::size_t k);
  void produce_checked();
  void emit_value();
  void close(TokenKind kind, std::size_t at);
  // The slot the next event made goes to.
  unsigned writing() const { return (current_ + ready_) % slot_count; }
  [[gnu::always_inline]] Token& emit(TokenKind kind, std::size_t end) {
    const unsigned slot = writing();
    tokens_[slot] = Token{end, kind, {.u = 0}};
    texts_[slot] = {};
    ++ready_;
    return tokens_[slot];
  }
  [[gnu::always_inline]] void emit_text(TokenKind kind, std::string_view text, std::size_t end) {
    const unsigned slot = writing();
    tokens_[slot] = Token{end, kind, {.u = 0}};
    texts_[slot] = text;
    ++ready_;
  }
  // True (and the error token made) when a token starting at `start` lies past the valid part.
  bool past_valid_part(std::size_t start);
  std::size_t number_end(std::size_t end) const;
  // The text of the k-th structural up to the next one, without the white space after it.
  std::string_view token_at(std::size_t k) const;
  // Whether a string's content has a backslash, from what a search ahead found last: strings
  // come in order, so most are answered by a comparison.
  bool has_backslash(std::string_view content) {
    const char* begin = content.data();
    if (begin >= clean_from_) {
      if (begin + content.size() <= clean_to_) return false;
      if (backslash_at_end_ && begin <= clean_to_) return true;
    }
    return search_backslash(content);
  }
  // Looks ahead from the string's start for the next backslash, and answers for the string.
  [[gnu::noinline]] bool search_backslash(std::string_view content);
  // A string's content without its escapes (kept in the slot written when it had some).
  [[gnu::always_inline]] std::string_view unescape(std::string_view content);
  // Kept apart, so that the common case is small enough to be inlined where it is used.
  [[gnu::noinline]] std::string_view unescape_escaped(std::string_view content);
  [[noreturn]] void refuse() const;
  void release_behind();
  std::size_t offset_of(const char* p) const { return static_cast<std::size_t>(p - base_); }

  std::string_view source_;
  const char* base_;
  std::size_t size_;
  std::size_t readable_;  // bytes from base_ that may be read: size_ and any padding
  std::optional<SyntaxError> syntax_;
  std::unique_ptr<Index> index_;
  Behind behind_;
  Split split_;
  bool run_ = false;               // a run of another walk: positions are its walk's to tell
  bool released_by_runs_ = false;  // runs of this walk may have given back part of the text
  // The line feeds of the text walked, counted while it is fresh in the caches: at least as
  // far as the part given back, which is gone for later positions.
  CountedPrefix counted_;
  std::size_t released_ = 0;      // the text is given back up to here (a run's, from its start on)
  std::size_t index_passed_ = 0;  // and the index up to this structural
  std::size_t release_check_ = 0;
  // No backslash lies in [clean_from_, clean_to_); one lies at clean_to_ when backslash_at_end_.
  const char* clean_from_ = nullptr;
  const char* clean_to_ = nullptr;
  bool backslash_at_end_ = false;
  Token tokens_[slot_count]{};
  std::string_view texts_[slot_count];
  Spare spares_[slot_count];
  unsigned current_ = 0;
  unsigned ready_ = 0;  // events made and not consumed, from current_ on
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace vorna::json
