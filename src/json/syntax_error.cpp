#include "json/syntax_error.hpp"

#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/position.hpp"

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

// Follows the events only as far as the error needs: where the last one ended, and which
// containers are open there.
class Tracker {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit Tracker(std::string_view text) : begin_(text.data()), read_up_to_(text.data()) {}

  const char** cursor() { return &read_up_to_; }

  bool null() { return value(here()); }
  bool boolean(bool) { return value(here()); }
  bool number_integer(number_integer_t) { return number(); }
  bool number_unsigned(number_unsigned_t) { return number(); }
  bool number_float(number_float_t, const string_t&) { return number(); }
  bool string(string_t&) { return value(here()); }
  bool binary(binary_t&) { return true; }  // not produced by the text syntax
  bool key(string_t&) {
    value(here());
    after_key_ = true;
    return true;
  }
  bool start_object(std::size_t) { return open('}'); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(']'); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    fail(explanation_of_parse_error(ex.id, ex.what()), last_token, position);
    return false;
  }

  void fail(std::string message, std::string last_token, std::size_t end) {
    error_ = SyntaxError{std::move(message), std::move(last_token), end, valid_end_, {}, last_end_};
    if (after_key_) error_->completion = ":0";
    error_->completion.append(closers_.rbegin(), closers_.rend());
  }
  std::optional<SyntaxError>& error() { return error_; }

 private:
  std::size_t here() const { return static_cast<std::size_t>(read_up_to_ - begin_); }
  // The lexer reads one character past a number unless the number ends the text.
  std::size_t number_end() const {
    std::size_t n = here();
    if (n > 0 && !is_number_char(begin_[n - 1])) --n;
    return n;
  }
  bool value(std::size_t end) {
    last_end_ = valid_end_ = end;
    after_key_ = false;
    return true;
  }
  // A number's own end: it starts after white space or punctuation, and the lexer took the
  // longest spelling the number grammar allows from there.
  bool number() {
    const std::size_t read = number_end();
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
    return true;
  }
  bool open(char closer) {
    if (closers_.size() >= static_cast<std::size_t>(max_text_depth)) {
      fail("recursion limit exceeded", {}, here());
      return false;
    }
    closers_.push_back(closer);
    return value(here());
  }
  bool close() {
    closers_.pop_back();
    return value(here());
  }

  const char* begin_;
  const char* read_up_to_;
  std::vector<char> closers_;
  std::size_t last_end_ = 0;   // as nlohmann places it
  std::size_t valid_end_ = 0;  // just past the last value's own text
  bool after_key_ = false;
  std::optional<SyntaxError> error_;
};

}  // namespace

std::optional<SyntaxError> find_syntax_error(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    // nlohmann would skip a byte-order mark silently; the file format has none.
    return SyntaxError{"expected value", {}, 1, 0, {}};
  }
  // The text before a NUL byte is scanned and the NUL itself is the error, unless one comes
  // earlier.
  const auto nul = text.find('\0');
  const std::string_view scanned = text.substr(0, nul);
  Tracker tracker(scanned);
  CountingIterator first(scanned.data(), tracker.cursor());
  CountingIterator last(scanned.data() + scanned.size(), tracker.cursor());
  const bool complete =
      nlohmann::json::sax_parse(first, last, &tracker, nlohmann::json::input_format_t::json, true, false);
  if (nul != std::string_view::npos) {
    const bool error_before_nul = !complete && tracker.error() && tracker.error()->end < nul;
    if (!error_before_nul) {
      tracker.fail("unexpected NUL byte", {}, nul + 1);
      return std::move(tracker.error());
    }
  }
  if (complete) return std::nullopt;
  return std::move(tracker.error());
}

}  // namespace vorna::json
