#include "json/token_stream.hpp"

#include <iterator>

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

class Scanner {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  Scanner(TokenStream& out, std::string_view text) : out_(out), begin_(text.data()), read_up_to_(text.data()) {}

  const char** cursor() { return &read_up_to_; }

  bool null() {
    element();
    out_.push(TokenKind::null, here());
    return true;
  }
  bool boolean(bool b) {
    element();
    out_.push_boolean(b, here());
    return true;
  }
  bool number_integer(number_integer_t i) {
    element();
    if (i < 0) {
      out_.push_negative(i, number_end());
    } else {
      out_.push_unsigned(static_cast<std::uint64_t>(i), number_end());
    }
    return true;
  }
  bool number_unsigned(number_unsigned_t u) {
    element();
    out_.push_unsigned(u, number_end());
    return true;
  }
  bool number_float(number_float_t, const string_t& spelling) {
    element();
    out_.push_text(TokenKind::floating, spelling, number_end());
    return true;
  }
  bool string(string_t& s) {
    element();
    out_.push_text(TokenKind::string, s, here());
    return true;
  }
  bool binary(binary_t&) { return true; }  // not produced by the text syntax
  bool key(string_t& s) {
    out_.push_text(TokenKind::key, s, here());
    return true;
  }
  bool start_object(std::size_t) { return open(TokenKind::begin_object); }
  bool end_object() {
    --depth_;
    open_.pop_back();
    out_.push(TokenKind::end_object, here());
    return true;
  }
  bool start_array(std::size_t) { return open(TokenKind::begin_array); }
  bool end_array() {
    --depth_;
    open_.pop_back();
    out_.push(TokenKind::end_array, here());
    return true;
  }
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    out_.push_error(explanation_of_parse_error(ex.id, ex.what()), last_token, position);
    return false;
  }

 private:
  std::size_t here() const { return static_cast<std::size_t>(read_up_to_ - begin_); }
  // The lexer reads one character past a number unless the number ends the text.
  std::size_t number_end() const {
    std::size_t n = here();
    if (n > 0 && !is_number_char(begin_[n - 1])) --n;
    return n;
  }
  bool open(TokenKind kind) {
    if (++depth_ > TokenStream::max_depth) {
      out_.push_error("recursion limit exceeded", {}, here());
      return false;
    }
    element();
    open_.push_back({out_.size(), kind == TokenKind::begin_array});
    out_.push(kind, here());
    return true;
  }
  // Counts a value that starts here as an element of the enclosing array, if any.
  void element() {
    if (!open_.empty() && open_.back().is_array) out_.add_element_to(open_.back().index);
  }

  struct Open {
    std::size_t index;
    bool is_array;
  };
  std::vector<Open> open_;

  TokenStream& out_;
  const char* begin_;
  const char* read_up_to_;
  int depth_ = 0;
};

// Returns false once the depth limit is passed; the error token then ends the stream.
bool walk(TokenStream& out, const nlohmann::json& value, int depth) {
  using value_t = nlohmann::json::value_t;
  switch (value.type()) {
    case value_t::null:
    case value_t::discarded:
      out.push(TokenKind::null, 0);
      return true;
    case value_t::boolean:
      out.push_boolean(value.get<bool>(), 0);
      return true;
    case value_t::number_integer: {
      auto i = value.get<std::int64_t>();
      if (i < 0) {
        out.push_negative(i, 0);
      } else {
        out.push_unsigned(static_cast<std::uint64_t>(i), 0);
      }
      return true;
    }
    case value_t::number_unsigned:
      out.push_unsigned(value.get<std::uint64_t>(), 0);
      return true;
    case value_t::number_float:
      out.push_text(TokenKind::floating, value.dump(), 0);
      return true;
    case value_t::string:
      out.push_text(TokenKind::string, value.get_ref<const std::string&>(), 0);
      return true;
    case value_t::binary:
      out.push_error("invalid type: byte array", {}, 0);
      return false;
    case value_t::array:
    case value_t::object:
      break;
  }
  if (depth >= TokenStream::max_depth) {
    out.push_error("recursion limit exceeded", {}, 0);
    return false;
  }
  if (value.is_array()) {
    std::size_t begin = out.size();
    out.push(TokenKind::begin_array, 0);
    for (std::size_t i = 0; i < value.size(); ++i) out.add_element_to(begin);
    for (const auto& element : value) {
      if (!walk(out, element, depth + 1)) return false;
    }
    out.push(TokenKind::end_array, 0);
    return true;
  }
  // nlohmann::json keeps its members in a std::map: ascending byte order of the keys.
  out.push(TokenKind::begin_object, 0);
  for (const auto& [key, member] : value.items()) {
    out.push_text(TokenKind::key, key, 0);
    if (!walk(out, member, depth + 1)) return false;
  }
  out.push(TokenKind::end_object, 0);
  return true;
}

}  // namespace

void TokenStream::push_text(TokenKind kind, std::string_view text, std::size_t end) {
  Token token{end, kind, {.u = 0}};
  token.value.text = {static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(text.size())};
  arena_.append(text);
  tokens_.push_back(token);
}

void TokenStream::push_error(std::string message, std::string_view last_token, std::size_t end) {
  error_message_ = std::move(message);
  push_text(TokenKind::error, last_token, end);
}

TokenStream TokenStream::scan(std::string_view text) {
  TokenStream stream;
  stream.source_ = text;
  stream.from_text_ = true;
  // Unescaped texts are never longer than their spelling, so the arena fits the text. The
  // room is reserved, not touched, so it costs nothing for a text of numbers.
  if (text.size() > max_text_bytes) {
    stream.push_error("the text is too large", {}, 0);
    return stream;
  }
  stream.arena_.reserve(text.size());
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    // nlohmann would skip a byte-order mark silently; the file format has none.
    stream.push_error("expected value", {}, 1);
    return stream;
  }
  // nlohmann takes a NUL byte for the end of the input, which would let anything after it
  // pass unseen; the text before it is scanned and the NUL itself is the error.
  const auto nul = text.find('\0');
  const std::string_view scanned = text.substr(0, nul);
  Scanner scanner(stream, scanned);
  CountingIterator first(scanned.data(), scanner.cursor());
  CountingIterator last(scanned.data() + scanned.size(), scanner.cursor());
  bool complete = nlohmann::json::sax_parse(first, last, &scanner, nlohmann::json::input_format_t::json, true, false);
  if (nul != std::string_view::npos) {
    const bool error_before_nul = !complete && stream.tokens().back().end < nul;
    if (!error_before_nul) stream.replace_error("unexpected NUL byte", nul + 1);
  }
  return stream;
}

TokenStream TokenStream::from_value(const nlohmann::json& value) {
  TokenStream stream;
  walk(stream, value, 0);
  return stream;
}

std::string TokenStream::position_suffix(std::size_t offset) const {
  if (!from_text_) return {};
  return json::position_suffix(source_, offset);
}

void TokenStream::replace_error(std::string message, std::size_t end) {
  // Drops an error the scan of the shortened text reported at its end, then ends the stream
  // with this one.
  if (!tokens_.empty() && tokens_.back().kind == TokenKind::error) tokens_.pop_back();
  push_error(std::move(message), {}, end);
}

}  // namespace vorna::json
