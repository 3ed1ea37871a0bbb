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

// Reads events front to back: those of a text (TokenStream::from_text) or of a parsed value.
// Reaching the error token raises the syntax error, so errors come out in reading order.
class Cursor {
 public:
  explicit Cursor(const TokenStream& stream) : stream_(&stream) {}

  const Token& peek() {
    const Token& t = stream_->tokens()[index_];
    if (t.kind == TokenKind::error) raise_syntax(t);
    return t;
  }
  // The next token without raising: lets a reader word a syntax error of its own.
  const Token& peek_raw() { return stream_->tokens()[index_]; }
  // The token stays valid until the stream is gone.
  const Token& next() {
    const Token& t = stream_->tokens()[index_++];
    if (t.kind == TokenKind::error) raise_syntax(t);
    return t;
  }
  bool at_end() { return index_ >= stream_->tokens().size(); }
  std::string_view text(const Token& t) const { return stream_->text_of(t); }
  bool from_text() const { return stream_->from_text(); }
  std::size_t input_bytes() const { return stream_->input_bytes(); }
  // The number of elements of the array just opened.
  std::size_t element_count(const Token& begin_array) const { return static_cast<std::size_t>(begin_array.value.u); }

  // Skips one whole value (every part of it still checked; a syntax error inside raises).
  void skip_value();

  // Raises `message` at the position just past `at`.
  [[noreturn]] void fail(std::string message, const Token& at) const;
  [[noreturn]] void raise_syntax(const Token& error_token) const;

  // "string \"x\"", "integer `5`", "map", ... : how messages name what stands in the text.
  std::string describe(const Token& t) const;

 private:
  const TokenStream* stream_;
  std::size_t index_ = 0;
};

}  // namespace vorna::json
