// The events of a text through nlohmann's SAX parser, with where each ends: the one slow path
// of the text reader, taken for a text the fast one refuses so that its message is worded in
// nlohmann's words, at nlohmann's positions, after any record error that comes before it.
#include <iterator>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/position.hpp"
#include "json/token_stream.hpp"

namespace vorna::json {
namespace {

// An input iterator over the text that publishes how far nlohmann's lexer has read, so that
// every event gets its position.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* p, const char** read_up_to) : p_(p), read_up_to_(read_up_to) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    *read_up_to_ = p_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

 private:
  const char* p_ = nullptr;
  const char** read_up_to_ = nullptr;
};

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

struct Failure {
  std::string message;
  std::string last_token;
  std::size_t end = 0;
};

// Records the events, and where the last value ended for the error that may follow.
class Recorder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  Recorder(std::string_view text, TokenStream& out) : begin_(text.data()), read_up_to_(text.data()), out_(out) {}

  const char** cursor() { return &read_up_to_; }

  bool null() {
    element();
    out_.push(TokenKind::null, here());
    return value(here());
  }
  bool boolean(bool b) {
    element();
    out_.push_boolean(b, here());
    return value(here());
  }
  bool number_integer(number_integer_t i) {
    element();
    const std::size_t end = number();
    if (i < 0) {
      out_.push_negative(i, end);
    } else {
      out_.push_unsigned(static_cast<std::uint64_t>(i), end);
    }
    return true;
  }
  bool number_unsigned(number_unsigned_t u) {
    element();
    out_.push_unsigned(u, number());
    return true;
  }
  // An integer beyond 64 bits comes here too, and keeps its spelling.
  bool number_float(number_float_t, const string_t& spelling) {
    element();
    out_.push_text(TokenKind::floating, spelling, number());
    return true;
  }
  bool string(string_t& s) {
    element();
    out_.push_text(TokenKind::string, s, here());
    return value(here());
  }
  bool binary(binary_t&) { return true; }  // not produced by the text syntax
  bool key(string_t& k) {
    out_.push_text(TokenKind::key, k, here());
    return value(here());
  }
  bool start_object(std::size_t) { return open(TokenKind::begin_object); }
  bool end_object() { return close(TokenKind::end_object); }
  bool start_array(std::size_t) { return open(TokenKind::begin_array); }
  bool end_array() { return close(TokenKind::end_array); }
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    fail(explanation_of_parse_error(ex.id, ex.what()), last_token, position);
    return false;
  }

  void fail(std::string message, std::string last_token, std::size_t end) {
    failure_ = Failure{std::move(message), std::move(last_token), end};
  }
  const std::optional<Failure>& failure() const { return failure_; }

  // Ends the events with the error token. nlohmann counts the character it read past a
  // number into the number's place when that character could go on one ("5-", "01"): only
  // ever for the last value before the error.
  void finish() {
    if (!failure_) return;
    if (out_.size() != 0) {
      Token& last = out_.back();
      const bool number = last.kind == TokenKind::unsigned_ || last.kind == TokenKind::negative ||
                          last.kind == TokenKind::floating;
      if (number && last.end == valid_end_) last.end = last_end_;
    }
    out_.push_error(std::move(failure_->message), failure_->last_token, failure_->end);
  }

 private:
  std::size_t here() const { return static_cast<std::size_t>(read_up_to_ - begin_); }
  // A value inside an array counts as one of its elements, which the readers size lists by.
  void element() {
    if (!open_.empty() && open_.back() != not_array) out_.add_element_to(open_.back());
  }
  bool value(std::size_t end) {
    last_end_ = valid_end_ = end;
    return true;
  }
  // A number's own end: it starts after white space or punctuation, and the lexer took the
  // longest spelling the number grammar allows from there, reading one character past it
  // unless the number ends the text.
  std::size_t number() {
    std::size_t read = here();
    if (read > 0 && !is_number_char(begin_[read - 1])) --read;
    std::size_t start = read;
    while (start > 0 && is_number_char(begin_[start - 1])) --start;
    std::size_t at = start;
    auto digits = [&] {
      while (at < read && begin_[at] >= '0' && begin_[at] <= '9') ++at;
    };
    if (at < read && begin_[at] == '-') ++at;
    if (at < read && begin_[at] == '0') {
      ++at;
    } else {
      digits();
    }
    if (at + 1 < read && begin_[at] == '.' && begin_[at + 1] >= '0' && begin_[at + 1] <= '9') {
      ++at;
      digits();
    }
    if (at < read && (begin_[at] == 'e' || begin_[at] == 'E')) {
      std::size_t exponent = at + 1;
      if (exponent < read && (begin_[exponent] == '+' || begin_[exponent] == '-')) ++exponent;
      if (exponent < read && begin_[exponent] >= '0' && begin_[exponent] <= '9') {
        at = exponent;
        digits();
      }
    }
    value(read);
    valid_end_ = at;
    return at;
  }
  bool open(TokenKind kind) {
    element();
    if (open_.size() >= static_cast<std::size_t>(TokenStream::max_depth)) {
      fail("recursion limit exceeded", {}, here());
      return false;
    }
    open_.push_back(kind == TokenKind::begin_array ? out_.size() : not_array);
    out_.push(kind, here());
    return value(here());
  }
  bool close(TokenKind kind) {
    open_.pop_back();
    out_.push(kind, here());
    return value(here());
  }

  static constexpr std::size_t not_array = static_cast<std::size_t>(-1);

  const char* begin_;
  const char* read_up_to_;
  TokenStream& out_;
  std::vector<std::size_t> open_;  // the containers open: an array's begin token, or not_array
  std::size_t last_end_ = 0;       // as nlohmann places it
  std::size_t valid_end_ = 0;      // just past the last value's own text
  std::optional<Failure> failure_;
};

}  // namespace

TokenStream TokenStream::from_text(std::string_view text) {
  TokenStream stream;
  stream.source_ = text;
  stream.from_text_ = true;
  if (text.starts_with("\xEF\xBB\xBF")) {
    // nlohmann would skip a byte-order mark silently; the file format has none.
    stream.push_error("expected value", {}, 1);
    return stream;
  }
  // The text before a NUL byte is read and the NUL itself is the error, unless one comes
  // earlier.
  const auto nul = text.find('\0');
  const std::string_view scanned = text.substr(0, nul);
  Recorder recorder(scanned, stream);
  CountingIterator first(scanned.data(), recorder.cursor());
  CountingIterator last(scanned.data() + scanned.size(), recorder.cursor());
  const bool complete =
      nlohmann::json::sax_parse(first, last, &recorder, nlohmann::json::input_format_t::json, true, false);
  if (nul != std::string_view::npos) {
    const bool error_before_nul = !complete && recorder.failure() && recorder.failure()->end < nul;
    if (!error_before_nul) recorder.fail("unexpected NUL byte", {}, nul + 1);
  }
  recorder.finish();
  return stream;
}

}  // namespace vorna::json
