/*
 * Holds the Cursor's longer steps over its token stream: passing over a value by nesting depth,
 * raising errors, and wording a token for messages. Both raising methods throw ReadError, with a
 * position only when the tokens came from text.
 */
#include "json/cursor.hpp"

#include "json/position.hpp"
#include "json/writer.hpp"

namespace vorna::json {

void Cursor::skip_value() {
  int depth = 0;
  // The body runs before the test so that a scalar, which leaves depth at 0, is still taken once.
  // For [1,[2]] the depth goes 1, 1, 2, 2, 1, 0. Call it where a value starts: on a key it would
  // take the key alone.
  do {
    const Token& t = next();
    if (t.kind == TokenKind::begin_object || t.kind == TokenKind::begin_array) {
      ++depth;
    } else if (t.kind == TokenKind::end_object || t.kind == TokenKind::end_array) {
      --depth;
    }
    // Keys inside a skipped object are followed by their values, which the loop takes too.
  } while (depth > 0);
}

void Cursor::fail(std::string message, const Token& at) const {
  if (from_text()) message += position_suffix(stream_->source(), at.end);
  throw ReadError{std::move(message)};
}

void Cursor::raise_syntax(const Token& error_token) const {
  if (from_text()) throw ReadError{stream_->error_message() + position_suffix(stream_->source(), error_token.end)};
  throw ReadError{stream_->error_message()};
}

std::string Cursor::describe(const Token& t) const {
  switch (t.kind) {
    case TokenKind::null: return "null";
    case TokenKind::boolean: return t.value.boolean ? "boolean `true`" : "boolean `false`";
    case TokenKind::negative: return "integer `" + std::to_string(t.value.i) + "`";
    case TokenKind::unsigned_: return "integer `" + std::to_string(t.value.u) + "`";
    case TokenKind::floating: return "floating point `" + std::string(text(t)) + "`";
    case TokenKind::string: {
      std::string quoted = "string ";
      append_string(quoted, text(t));
      return quoted;
    }
    case TokenKind::key: return "map key";
    case TokenKind::begin_object: return "map";
    case TokenKind::begin_array: return "sequence";
    case TokenKind::end_object:
    case TokenKind::end_array:
    case TokenKind::error: return "end of value";
  }
  return "value";
}

}  // namespace vorna::json
