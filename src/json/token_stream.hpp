#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vorna::json {

enum class TokenKind : std::uint8_t {
  null,
  boolean,
  negative,   // an integer below zero (value.i)
  unsigned_,  // an integer of zero or more (value.u)
  floating,   // a number with fraction or exponent, or an integer beyond 64 bits; text kept
  string,
  key,
  begin_object,
  end_object,
  begin_array,
  end_array,
  error,  // the syntax error that ended the scan; always the last token
};

// One event of a document, 16 bytes. Texts (strings, keys, the spelling of floating numbers)
// live in the stream's arena. `end` is the byte offset just past the token in the text (0 for
// a parsed value).
struct Token {
  std::uint64_t end : 56;
  TokenKind kind : 8;
  union {
    std::int64_t i;         // negative
    std::uint64_t u;        // unsigned_, and the element count of begin_array
    bool boolean;           // boolean
    struct {
      std::uint32_t offset;  // into the arena
      std::uint32_t length;
    } text;                 // string, key, floating, error
  } value;
};
static_assert(sizeof(Token) == 16);

// The flat event list of an already parsed value (a command's arguments), or of a text, read by
// the record readers in order. A value too deep ends with an error token.
class TokenStream {
 public:
  // Walks the value; objects come in byte order of their keys.
  static TokenStream from_value(const nlohmann::json& value);
  // The events of a text in its own order, each with its end in the text, as nlohmann's SAX
  // parser reads them: a syntax error ends them with an error token in nlohmann's words.
  // Refuses a leading byte-order mark, a NUL byte (nlohmann would take it for the end of the
  // input) and nesting deeper than max_depth. The text must outlive the stream.
  static TokenStream from_text(std::string_view text);

  // Whether the events are a text's: their messages then carry the position in it.
  bool from_text() const { return from_text_; }
  std::string_view source() const { return source_; }

  // A deque: it grows without moving what it holds.
  const std::deque<Token>& tokens() const { return tokens_; }
  std::string_view text_of(const Token& token) const {
    return std::string_view(arena_).substr(token.value.text.offset, token.value.text.length);
  }
  // The error of the final error token.
  const std::string& error_message() const { return error_message_; }

  static constexpr int max_depth = 128;
  // What the readers may spend on the lists they fill: the size of the input.
  std::size_t input_bytes() const { return from_text_ ? source_.size() : tokens_.size() * sizeof(Token); }

  // Used by the value walker.
  void push(TokenKind kind, std::size_t end) { tokens_.push_back(Token{end, kind, {.u = 0}}); }
  void push_text(TokenKind kind, std::string_view text, std::size_t end);
  void push_boolean(bool b, std::size_t end) {
    Token token{end, TokenKind::boolean, {.u = 0}};
    token.value.boolean = b;
    tokens_.push_back(token);
  }
  void push_negative(std::int64_t i, std::size_t end) { tokens_.push_back(Token{end, TokenKind::negative, {.i = i}}); }
  void push_unsigned(std::uint64_t u, std::size_t end) {
    tokens_.push_back(Token{end, TokenKind::unsigned_, {.u = u}});
  }
  void push_error(std::string message, std::string_view last_token, std::size_t end);
  Token& back() { return tokens_.back(); }
  // A begin_array token carries the number of its elements in value.u, so that readers can
  // size their lists once.
  void add_element_to(std::size_t begin_index) { ++tokens_[begin_index].value.u; }
  std::size_t size() const { return tokens_.size(); }

 private:
  std::deque<Token> tokens_;
  std::string arena_;
  std::string error_message_;
  std::string_view source_;
  bool from_text_ = false;
};

}  // namespace vorna::json
