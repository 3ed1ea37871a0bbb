#include "json/text_tokens.hpp"

#include <cstring>
#include <vector>

#include <simdjson.h>

#include "json/position.hpp"

namespace vorna::json {

namespace od = simdjson::ondemand;

static_assert(PaddedText::padding >= simdjson::SIMDJSON_PADDING);

namespace {

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_end(std::string_view token) {
  while (!token.empty() && is_white_space(token.back())) token.remove_suffix(1);
  return token;
}

// Just past the closing quote of the string whose content starts at `p`; the scan found it
// before `end`.
const char* string_end(const char* p, const char* end) {
  for (;;) {
    p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
    if (p == nullptr) return nullptr;
    std::size_t backslashes = 0;
    while (p[-1 - static_cast<std::ptrdiff_t>(backslashes)] == '\\') ++backslashes;
    ++p;
    if (backslashes % 2 == 0) return p;
  }
}

}  // namespace

// One open object or array: simdjson's iterator over it, or the container itself before its
// first element is asked for (so that its elements can still be counted).
struct Frame {
  bool is_array = false;
  bool started = false;
  od::array array;
  od::array_iterator elements;
  od::object object;
  od::object_iterator members;
};

struct TextTokens::Parser {
  od::parser parser;
  od::document document;
  std::vector<Frame> frames;
  od::value pending;  // the value of the key just made
  bool has_pending = false;
};

PaddedText valid_part(std::string_view text, const SyntaxError& syntax) {
  std::string bytes;
  bytes.reserve(syntax.valid_end + syntax.completion.size() + PaddedText::padding);
  bytes.append(text.substr(0, syntax.valid_end));
  bytes.append(syntax.completion);
  return PaddedText(std::move(bytes));
}

TextTokens::TextTokens(std::string_view source, const PaddedText& text, std::optional<SyntaxError> syntax)
    : source_(source), base_(text.data()), size_(text.size()), syntax_(std::move(syntax)),
      parser_(std::make_unique<Parser>()) {
  if (size_ == 0) return;  // nothing valid before the error: the first event is the error
  auto padded = simdjson::padded_string_view(text.data(), text.size(), text.size() + PaddedText::padding);
  // The parser is sized to this one text; its buffers are reserved, not touched, beyond what
  // the scan fills.
  if (parser_->parser.allocate(text.size() < 64 ? 64 : text.size(), max_text_depth + 2) != simdjson::SUCCESS) {
    throw std::bad_alloc();
  }
  if (parser_->parser.iterate(padded).get(parser_->document) != simdjson::SUCCESS) refuse();
}

TextTokens::~TextTokens() = default;

std::string TextTokens::position_suffix(std::size_t offset) const { return json::position_suffix(source_, offset); }

void TextTokens::refuse() const {
  if (!syntax_) throw TextRefused{};
  // The valid part itself was refused: simdjson and nlohmann disagree on it. The syntax
  // error is still the best account of the text.
  throw ReadError{syntax_->message + position_suffix(syntax_->end)};
}

void TextTokens::emit(TokenKind kind, std::size_t end) {
  Slot& slot = slots_[current_];
  slot.token = Token{end, kind, {.u = 0}};
  slot.text = {};
  last_end_ = end;
  ready_ = true;
}

void TextTokens::emit_text(TokenKind kind, std::string_view text, std::size_t end) {
  emit(kind, end);
  slots_[current_].text = text;
}

bool TextTokens::past_valid_part(std::size_t start) {
  if (!syntax_ || start < syntax_->valid_end) return false;
  emit_text(TokenKind::error, syntax_->last_token, syntax_->end);
  ready_ = true;
  return true;
}

void TextTokens::emit_close(TokenKind kind) {
  // Only white space stands between the last event and the closing bracket.
  std::size_t at = last_end_;
  while (at < size_ && is_white_space(base_[at])) ++at;
  if (past_valid_part(at)) return;
  if (at >= size_ || base_[at] != (kind == TokenKind::end_array ? ']' : '}')) refuse();
  parser_->frames.pop_back();
  emit(kind, at + 1);
}

std::size_t TextTokens::number_end(std::size_t end) const {
  // nlohmann counts the character it read past a number into the number's place when that
  // character could go on a number ("5-", "01"): only ever the last value before an error.
  return syntax_ && end == syntax_->valid_end ? syntax_->last_end : end;
}

// simdjson skips a value left unread as if it were a key when a colon follows it: every value
// is read, so that the colon is refused.
template <class Result>
void TextTokens::consume(Result result) const {
  if (result.error() != simdjson::SUCCESS) refuse();
}

template <class Source>
void TextTokens::emit_value(Source& source, bool nested) {
  const std::string_view raw = trim_end(source.raw_json_token());
  const std::size_t start = offset_of(raw.data());
  if (past_valid_part(start)) return;
  od::json_type type;
  if (source.type().get(type) != simdjson::SUCCESS || raw.empty()) refuse();
  const std::size_t end = start + raw.size();
  switch (type) {
    case od::json_type::object:
    case od::json_type::array: {
      if (parser_->frames.size() >= static_cast<std::size_t>(max_text_depth)) refuse();
      Frame frame;
      frame.is_array = type == od::json_type::array;
      auto opened = frame.is_array ? source.get_array().get(frame.array) : source.get_object().get(frame.object);
      if (opened != simdjson::SUCCESS) refuse();
      parser_->frames.push_back(frame);
      emit(frame.is_array ? TokenKind::begin_array : TokenKind::begin_object, start + 1);
      return;
    }
    case od::json_type::string: {
      if (raw.size() < 2 || raw.back() != '"') refuse();
      std::string_view content = raw.substr(1, raw.size() - 2);
      if (std::memchr(content.data(), '\\', content.size()) == nullptr) {
        emit_text(TokenKind::string, content, end);
      } else {
        Slot& slot = slots_[current_];
        slot.unescaped.resize(content.size() + simdjson::SIMDJSON_PADDING);
        auto* dst = reinterpret_cast<std::uint8_t*>(slot.unescaped.data());
        std::string_view unescaped;
        od::raw_json_string in(reinterpret_cast<const std::uint8_t*>(content.data()));
        if (parser_->parser.unescape(in, dst).get(unescaped) != simdjson::SUCCESS) refuse();
        emit_text(TokenKind::string, unescaped, end);
      }
      if (nested) consume(source.get_raw_json_string());
      return;
    }
    case od::json_type::number: {
      // Integers are told apart from the spelling, as nlohmann does: one that fits 64 bits is
      // an integer, a longer one a floating number that keeps its text.
      if (raw.find_first_of(".eE") == std::string_view::npos) {
        if (raw.front() == '-') {
          std::int64_t i = 0;
          if (source.get_int64().get(i) == simdjson::SUCCESS) {
            emit(i < 0 ? TokenKind::negative : TokenKind::unsigned_, number_end(end));
            if (i < 0) slots_[current_].token.value.i = i;
            return;
          }
        } else {
          std::uint64_t u = 0;
          if (source.get_uint64().get(u) == simdjson::SUCCESS) {
            emit(TokenKind::unsigned_, number_end(end));
            slots_[current_].token.value.u = u;
            return;
          }
        }
      }
      // A number beyond double's range is an error, as it is to nlohmann.
      double unused = 0;
      if (source.get_double().get(unused) != simdjson::SUCCESS) refuse();
      emit_text(TokenKind::floating, raw, number_end(end));
      return;
    }
    case od::json_type::boolean:
    case od::json_type::null:
      // The spelling reaches to the next bracket, comma, colon, quote or white space, so it
      // is the literal exactly or something else. (simdjson 3.0.1 takes a document "null "
      // for something other than null, so a document's own value is only checked here.)
      if (raw == "true" || raw == "false") {
        emit(TokenKind::boolean, end);
        slots_[current_].token.value.boolean = raw == "true";
        if (nested) consume(source.get_bool());
      } else if (raw == "null") {
        emit(TokenKind::null, end);
        if (nested) consume(source.is_null());
      } else {
        refuse();
      }
      return;
  }
  refuse();
}

void TextTokens::produce() {
  Parser& p = *parser_;
  if (!started_) {
    started_ = true;
    if (size_ == 0) {
      if (!past_valid_part(0)) refuse();
      return;
    }
    od::json_type type;
    if (p.document.type().get(type) != simdjson::SUCCESS) refuse();
    if (type == od::json_type::object || type == od::json_type::array) {
      od::value root;
      if (p.document.get_value().get(root) != simdjson::SUCCESS) refuse();
      emit_value(root, false);
    } else {
      emit_value(p.document, false);
    }
    return;
  }
  if (p.has_pending) {
    p.has_pending = false;
    emit_value(p.pending, true);
    return;
  }
  if (p.frames.empty()) {
    // After the document only white space may follow.
    if (past_valid_part(size_)) return;
    std::size_t at = last_end_;
    while (at < size_ && is_white_space(base_[at])) ++at;
    if (at != size_) refuse();
    finished_ = true;
    emit(TokenKind::end_array, size_);  // never read: at_end() is asked first
    return;
  }
  Frame& f = p.frames.back();
  if (f.is_array) {
    if (!f.started) {
      if (f.array.begin().get(f.elements) != simdjson::SUCCESS) refuse();
      f.started = true;
    } else {
      ++f.elements;
    }
    if (!(f.elements != f.elements)) {
      emit_close(TokenKind::end_array);
      return;
    }
    od::value element;
    if ((*f.elements).get(element) != simdjson::SUCCESS) refuse();
    emit_value(element, true);
    return;
  }
  if (!f.started) {
    if (f.object.begin().get(f.members) != simdjson::SUCCESS) refuse();
    f.started = true;
  } else {
    ++f.members;
  }
  if (!(f.members != f.members)) {
    emit_close(TokenKind::end_object);
    return;
  }
  od::field field;
  if ((*f.members).get(field) != simdjson::SUCCESS) refuse();
  const char* key = field.key().raw();
  if (past_valid_part(offset_of(key - 1))) return;
  const char* key_end = string_end(key, base_ + size_);
  if (key_end == nullptr) refuse();
  std::string_view text(key, static_cast<std::size_t>(key_end - 1 - key));
  if (std::memchr(text.data(), '\\', text.size()) != nullptr) {
    Slot& slot = slots_[current_];
    slot.unescaped.resize(text.size() + simdjson::SIMDJSON_PADDING);
    auto* dst = reinterpret_cast<std::uint8_t*>(slot.unescaped.data());
    if (p.parser.unescape(field.key(), dst).get(text) != simdjson::SUCCESS) refuse();
  }
  emit_text(TokenKind::key, text, offset_of(key_end));
  p.pending = field.value();
  p.has_pending = true;
}

std::size_t TextTokens::count_elements() {
  Parser& p = *parser_;
  if (p.frames.empty() || !p.frames.back().is_array || p.frames.back().started) return 0;
  std::size_t n = 0;
  if (p.frames.back().array.count_elements().get(n) != simdjson::SUCCESS) return 0;
  return n;
}

}  // namespace vorna::json
