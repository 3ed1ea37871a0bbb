#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/text_tokens.hpp"
#include "json/token_stream.hpp"

namespace vorna::json {

// Reads events front to back: those of a JSON text as simdjson finds them, or those of a
// parsed value. Reaching the error token raises the syntax error, so errors come out in
// reading order.
class Cursor {
 public:
  explicit Cursor(const TokenStream& stream) : stream_(&stream) {}
  explicit Cursor(TextTokens& text) : text_(&text) {}

  const Token& peek() {
    const Token& t = text_ != nullptr ? text_->peek() : stream_->tokens()[index_];
    if (t.kind == TokenKind::error) raise_syntax(t);
    return t;
  }
  // The next token without raising: lets a reader word a syntax error of its own.
  const Token& peek_raw() { return text_ != nullptr ? text_->peek() : stream_->tokens()[index_]; }
  // The token stays valid until the one after it is taken.
  const Token& next() {
    const Token& t = text_ != nullptr ? text_->next() : stream_->tokens()[index_++];
    if (t.kind == TokenKind::error) raise_syntax(t);
    return t;
  }
  bool at_end() { return text_ != nullptr ? text_->at_end() : index_ >= stream_->tokens().size(); }
  std::string_view text(const Token& t) const { return text_ != nullptr ? text_->text_of(t) : stream_->text_of(t); }
  bool from_text() const { return text_ != nullptr; }
  std::size_t input_bytes() const { return text_ != nullptr ? text_->input_bytes() : stream_->input_bytes(); }
  // The number of elements of the array just opened, when it is known or can be counted
  // ahead cheaply; 0 otherwise.
  std::size_t element_count(const Token& begin_array) {
    return text_ != nullptr ? text_->count_elements() : static_cast<std::size_t>(begin_array.value.u);
  }

  // The array just opened (element_count came first) split into runs for readers side by
  // side; none for parsed values, or when the array is not worth splitting.
  std::vector<TextTokens::ElementRun> element_runs() {
    return text_ != nullptr ? text_->split_elements() : std::vector<TextTokens::ElementRun>{};
  }
  void join(const std::vector<TextTokens::ElementRun>& runs, const std::vector<std::exception_ptr>& faults) {
    text_->join(runs, faults);
  }

  // Skips one whole value (every part of it still checked; a syntax error inside raises).
  void skip_value();

  // Raises `message` at the position just past `at`.
  [[noreturn]] void fail(std::string message, const Token& at) const;
  [[noreturn]] void raise_syntax(const Token& error_token) const;

  // "string \"x\"", "integer `5`", "map", ... : how messages name what stands in the text.
  std::string describe(const Token& t) const;

 private:
  const TokenStream* stream_ = nullptr;
  TextTokens* text_ = nullptr;
  std::size_t index_ = 0;
};

}  // namespace vorna::json
