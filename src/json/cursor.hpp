#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/token_stream.hpp"

namespace vorna::json {

// Thrown inside a read and caught at its boundary; never leaves the json module's readers.
struct ReadError {
  std::string message;  // with the position suffix already added for text
};

// Reads a TokenStream front to back. Reaching the error token raises the syntax error, so
// errors come out in reading order.
class Cursor {
 public:
  explicit Cursor(const TokenStream& stream) : stream_(stream), tokens_(stream.tokens()) {}

  const Token& peek() const {
    const Token& t = tokens_[index_];
    if (t.kind == TokenKind::error) raise_syntax(t);
    return t;
  }
  // The next token without raising: lets a reader word a syntax error of its own.
  const Token& peek_raw() const { return tokens_[index_]; }
  const Token& next() {
    const Token& t = peek();
    ++index_;
    return t;
  }
  bool at_end() const { return index_ >= tokens_.size(); }
  std::string_view text(const Token& t) const { return stream_.text_of(t); }
  bool from_text() const { return stream_.from_text(); }
  std::size_t input_bytes() const { return stream_.input_bytes(); }

  // Skips one whole value (validated by the scan; a syntax error inside still raises).
  void skip_value();

  // Raises `message` at the position just past `at`.
  [[noreturn]] void fail(std::string message, const Token& at) const;
  [[noreturn]] void raise_syntax(const Token& error_token) const;

  // "string \"x\"", "integer `5`", "map", ... : how messages name what stands in the text.
  std::string describe(const Token& t) const;

 private:
  const TokenStream& stream_;
  const std::deque<Token>& tokens_;
  std::size_t index_ = 0;
};

}  // namespace vorna::json
