#include "json/text_tokens.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include <simdjson.h>

#include "json/pages.hpp"
#include "json/position.hpp"
#include "json/side_by_side.hpp"

namespace vorna::json {

static_assert(PaddedText::padding >= simdjson::SIMDJSON_PADDING);

namespace {

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_end(std::string_view token) {
  while (!token.empty() && is_white_space(token.back())) token.remove_suffix(1);
  return token;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The JSON number grammar, which nlohmann's lexer follows too. Sets `integral` when the
// number has neither fraction nor exponent.
bool is_number(std::string_view n, bool& integral) {
  std::size_t i = 0;
  if (i < n.size() && n[i] == '-') ++i;
  if (i >= n.size()) return false;
  if (n[i] == '0') {
    ++i;
  } else if (is_digit(n[i])) {
    while (i < n.size() && is_digit(n[i])) ++i;
  } else {
    return false;
  }
  integral = true;
  if (i < n.size() && n[i] == '.') {
    integral = false;
    if (++i >= n.size() || !is_digit(n[i])) return false;
    while (i < n.size() && is_digit(n[i])) ++i;
  }
  if (i < n.size() && (n[i] == 'e' || n[i] == 'E')) {
    integral = false;
    ++i;
    if (i < n.size() && (n[i] == '+' || n[i] == '-')) ++i;
    if (i >= n.size() || !is_digit(n[i])) return false;
    while (i < n.size() && is_digit(n[i])) ++i;
  }
  return i == n.size();
}

// Whether a well-formed number that from_chars finds out of double's range is too large
// (nlohmann refuses it) rather than too small (it reads as zero): the decimal exponent of its
// first significant digit tells, being beyond 300 one way or the other.
bool is_too_large(std::string_view n) {
  std::size_t i = n[0] == '-' ? 1 : 0;
  long long integer_digits = 0;
  long long first_significant = -1;  // its index among all mantissa digits
  long long index = 0;
  bool fraction = false;
  for (; i < n.size() && n[i] != 'e' && n[i] != 'E'; ++i) {
    if (n[i] == '.') {
      fraction = true;
      continue;
    }
    if (!fraction) ++integer_digits;
    if (first_significant < 0 && n[i] != '0') first_significant = index;
    ++index;
  }
  if (first_significant < 0) return false;  // zero
  long long exponent = 0;
  if (i < n.size()) {
    ++i;
    bool negative = false;
    if (n[i] == '+' || n[i] == '-') negative = n[i++] == '-';
    for (; i < n.size(); ++i) exponent = std::min<long long>(exponent * 10 + (n[i] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return integer_digits - 1 - first_significant + exponent > 0;
}

}  // namespace

PaddedText valid_part(std::string_view text, const SyntaxError& syntax) {
  std::string bytes;
  bytes.reserve(syntax.valid_end + syntax.completion.size() + PaddedText::padding);
  bytes.append(text.substr(0, syntax.valid_end));
  bytes.append(syntax.completion);
  return PaddedText(std::move(bytes));
}

// simdjson's stage 1: the positions of every bracket, comma, colon and value start, found
// with SIMD instructions, with UTF-8, unescaped control characters and unclosed strings
// checked on the way. The grammar between them is walked here.
struct TextTokens::Index {
  std::unique_ptr<simdjson::internal::dom_parser_implementation> scanner;  // null in a run
  const simdjson::internal::dom_parser_implementation* unescaper = nullptr;  // the walk's scanner
  const std::uint32_t* at = nullptr;
  std::size_t count = 0;
  std::size_t next = 0;       // the structural to look at next
  std::vector<char> closers;  // of the open containers, innermost last
  Expect expect = Expect::value;
  // The first structural past the valid part (count when all of it is valid), and the first
  // the common path leaves to the checked one: there, or where a release is due.
  std::size_t limit = 0;
  std::size_t common_end = 0;
  // A run's end: the comma after its last element, or the array's closing bracket, and that
  // structural's offset in the text; the depth of the array.
  std::size_t stop = static_cast<std::size_t>(-1);
  std::size_t stop_offset = 0;
  std::size_t stop_depth = 0;
  // What count_elements found where a split may follow: the array's first element and its
  // offset, its closing bracket, and the comma before every mark_every-th element. Offsets
  // are kept apart because the runs give back the index entries they pass, the first one's
  // included.
  std::size_t marked_from = static_cast<std::size_t>(-1);
  std::size_t marked_from_offset = 0;
  std::size_t marked_close = 0;
  std::size_t marked_elements = 0;
  std::vector<std::size_t> marks;
};

namespace {
// Below this many bytes the faults cost less than the call that spares them.
constexpr std::size_t populated_index_from = std::size_t{1} << 20;
}  // namespace

TextTokens::TextTokens(std::string_view source, std::string_view text, std::size_t readable,
                       std::optional<SyntaxError> syntax, Behind behind, Split split)
    : source_(source), base_(text.data()), size_(text.size()), readable_(readable), syntax_(std::move(syntax)),
      index_(std::make_unique<Index>()), behind_(behind), split_(syntax_ ? Split::never : split) {
  // Positions past a released part are counted from what was kept of it: only the scanned
  // text itself can be given back.
  if (syntax_ || source_.data() != base_) behind_ = Behind::kept;
  if (size_ == 0) return;  // nothing valid before the error: the first event is the error
  // Sized to this one text; the index is reserved, not touched, beyond what the scan fills.
  // The scan reads whole 64-byte blocks up to the last full one and copies the rest into a
  // block of its own: it reads nothing past the text's end.
  const simdjson::implementation* implementation = simdjson::get_active_implementation();
  if (implementation->create_dom_parser_implementation(size_, max_text_depth + 2, index_->scanner) !=
      simdjson::SUCCESS) {
    throw std::bad_alloc();
  }
  // The scan fills the index front to back, at most one entry a byte; a state's text needs
  // about one every 12 bytes, well inside the first `size_` bytes of it.
  std::uint32_t* const entries = index_->scanner->structural_indexes.get();
  prefer_huge_pages(entries, size_, behind_ == Behind::released ? GivenBack::in_parts : GivenBack::never);
  // Kept whole, the index's pages are made in one call rather than in a fault each, for the
  // entries of a text as dense as a state's (one every eight bytes or more). A text given
  // back is left to fault its pages in: an index that stays short would hold the rest to the end.
  if (behind_ == Behind::kept && size_ / 2 >= populated_index_from) populate_pages(entries, size_ / 2);
  if (index_->scanner->stage1(reinterpret_cast<const std::uint8_t*>(base_), size_, simdjson::stage1_mode::regular) !=
      simdjson::SUCCESS) {
    refuse();
  }
  Index& x = *index_;
  x.unescaper = x.scanner.get();
  x.at = x.scanner->structural_indexes.get();
  x.count = x.scanner->n_structural_indexes;
  // The index has room past its entries (at least one a byte of the text, and a few more):
  // an entry at the text's end lets the last token be measured like any other.
  x.scanner->structural_indexes[x.count] = static_cast<std::uint32_t>(size_);
  x.limit = syntax_ ? static_cast<std::size_t>(std::lower_bound(x.at, x.at + x.count, syntax_->valid_end) - x.at)
                    : x.count;
  x.common_end = behind_ == Behind::released ? 0 : x.limit;
}

TextTokens::TextTokens(const TextTokens& walk, std::size_t first, std::size_t stop, std::size_t counted_from)
    : source_(walk.source_), base_(walk.base_), size_(walk.size_), readable_(walk.readable_),
      index_(std::make_unique<Index>()), behind_(walk.behind_), split_(Split::never), run_(true),
      released_(counted_from), index_passed_(first), started_(true) {
  const Index& from = *walk.index_;
  Index& x = *index_;
  x.unescaper = from.unescaper;
  x.at = from.at;
  x.count = from.count;
  x.next = first;
  x.closers = from.closers;
  x.expect = Expect::value;
  x.limit = stop;
  x.common_end = behind_ == Behind::released ? 0 : stop;
  x.stop = stop;
  x.stop_offset = from.at[stop];
  x.stop_depth = from.closers.size();
  counted_.size = counted_from;
}

TextTokens::~TextTokens() = default;

std::string TextTokens::position_suffix(std::size_t offset) const {
  return json::position_suffix(source_, offset, counted_);
}

namespace {
// How often the walk looks to give back what it passed (in structurals: about 12 KB of a
// state's text; only whole pages go), and how many structurals behind it stay: the two events
// a reader may still look at came from the last few.
constexpr std::size_t release_every = 1 << 10;
constexpr std::size_t live_structurals = 8;
// Each buffer is given back in about this many calls at most (a call for a few pages costs
// about what they are worth); what waits for the next one is a small part of the text.
constexpr std::size_t release_calls = 64;
}  // namespace

void TextTokens::release_behind() {
  Index& x = *index_;
  release_check_ = x.next + release_every;
  x.common_end = std::min(x.limit, release_check_);
  if (x.next < live_structurals || x.count == 0) return;
  const std::size_t keep = x.next - live_structurals;
  const auto at_least = std::max<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(size_ / release_calls));
  // Positions are never asked for before the structurals still live, so the text before them
  // can be counted now, just walked, rather than from memory when it is given back.
  counted_.extend(source_, x.at[keep]);
  // The index was given the text's size as its hint for huge pages (see the constructor).
  const char* text_end = release_boundary(base_ + x.at[keep], size_);
  if (text_end - (base_ + released_) >= at_least) {
    const char* from = base_ + released_;
    released_ = static_cast<std::size_t>(text_end - base_);
    release_pages(from, text_end);
  }
  const char* index_begin = reinterpret_cast<const char*>(x.at);
  const char* index_end = release_boundary(reinterpret_cast<const char*>(x.at + keep), size_);
  if (index_end - (index_begin + index_passed_ * sizeof *x.at) >= at_least) {
    release_pages(x.at + index_passed_, index_end);
    index_passed_ = static_cast<std::size_t>(index_end - index_begin) / sizeof *x.at;
  }
}

void TextTokens::refuse() const {
  if (!syntax_) throw TextRefused{};
  // The valid part itself was refused: simdjson and nlohmann disagree on it. The syntax
  // error is still the best account of the text.
  throw ReadError{syntax_->message + position_suffix(syntax_->end)};
}

bool TextTokens::past_valid_part(std::size_t start) {
  if (!syntax_ || start < syntax_->valid_end) return false;
  emit_text(TokenKind::error, syntax_->last_token, syntax_->end);
  return true;
}

std::size_t TextTokens::number_end(std::size_t end) const {
  // nlohmann counts the character it read past a number into the number's place when that
  // character could go on a number ("5-", "01"): only ever the last value before an error.
  return syntax_ && end == syntax_->valid_end ? syntax_->last_end : end;
}

std::string_view TextTokens::token_at(std::size_t k) const {
  const std::size_t start = index_->at[k];
  const std::size_t end = k + 1 < index_->count ? index_->at[k + 1] : size_;
  return trim_end(std::string_view(base_ + start, end - start));
}

namespace {
// How far ahead a search for the next backslash looks: far enough that a text without escapes
// costs one search per window, near enough that it reads no more than the walk soon will.
constexpr std::size_t backslash_window = 16 << 10;
}  // namespace

bool TextTokens::search_backslash(std::string_view content) {
  const char* begin = content.data();
  const char* end = begin + content.size();
  // Only bytes of the text itself are read.
  const std::size_t ahead = std::max(content.size(), std::min(backslash_window, size_ - offset_of(begin)));
  const auto* found = static_cast<const char*>(std::memchr(begin, '\\', ahead));
  clean_from_ = begin;
  backslash_at_end_ = found != nullptr;
  clean_to_ = found != nullptr ? found : begin + ahead;
  return found != nullptr && found < end;
}

inline std::string_view TextTokens::unescape(std::string_view content) {
  if (!has_backslash(content)) [[likely]] return content;
  return unescape_escaped(content);
}

std::string_view TextTokens::unescape_escaped(std::string_view content) {
  Spare& slot = spares_[writing()];
  // The unescaper reads a block at a time, up to a block past the closing quote: a string
  // that close to the end of what may be read is unescaped from a padded copy.
  const char* src = content.data();
  const std::size_t quote = offset_of(content.data() + content.size());
  if (quote + 1 + simdjson::SIMDJSON_PADDING > readable_) {
    slot.near_end.assign(content.data(), content.size() + 1);
    slot.near_end.append(simdjson::SIMDJSON_PADDING, '\0');
    src = slot.near_end.data();
  }
  slot.unescaped.resize(content.size() + simdjson::SIMDJSON_PADDING);
  auto* dst = reinterpret_cast<std::uint8_t*>(slot.unescaped.data());
  const std::uint8_t* end = index_->unescaper->parse_string(reinterpret_cast<const std::uint8_t*>(src), dst);
  if (end == nullptr) refuse();
  return std::string_view(slot.unescaped.data(), static_cast<std::size_t>(end - dst));
}

void TextTokens::emit_value() {
  Index& x = *index_;
  if (x.next >= x.count) refuse();
  const std::size_t start = x.at[x.next];
  const char first_char = base_[start];
  if (first_char == '{' || first_char == '[') {
    if (x.closers.size() >= static_cast<std::size_t>(max_text_depth)) refuse();
    ++x.next;
    const bool array = first_char == '[';
    x.closers.push_back(array ? ']' : '}');
    x.expect = array ? Expect::value_or_close : Expect::key_or_close;
    emit(array ? TokenKind::begin_array : TokenKind::begin_object, start + 1);
    return;
  }
  const std::string_view raw = token_at(x.next);
  const std::size_t end = start + raw.size();
  ++x.next;
  x.expect = Expect::comma_or_close;
  switch (first_char) {
    case '"': {
      if (raw.size() < 2 || raw.back() != '"') refuse();
      const std::string_view text = unescape(raw.substr(1, raw.size() - 2));
      emit_text(TokenKind::string, text, end);
      return;
    }
    case 't':
    case 'f':
    case 'n':
      // The token reaches to the next bracket, comma, colon, quote or white space, so it is
      // the literal exactly or something else.
      if (raw == "true" || raw == "false") {
        emit(TokenKind::boolean, end).value.boolean = raw == "true";
      } else if (raw == "null") {
        emit(TokenKind::null, end);
      } else {
        refuse();
      }
      return;
    default:
      break;
  }
  bool integral = false;
  if (!is_number(raw, integral)) refuse();
  const char* first = raw.data();
  const char* last = raw.data() + raw.size();
  // Told apart by the spelling, as nlohmann does: an integer that fits 64 bits is an integer,
  // a longer one a floating number that keeps its text.
  if (integral) {
    if (raw.front() == '-') {
      std::int64_t i = 0;
      if (std::from_chars(first, last, i).ec == std::errc()) {
        Token& token = emit(i < 0 ? TokenKind::negative : TokenKind::unsigned_, number_end(end));
        if (i < 0) token.value.i = i;
        return;
      }
    } else {
      std::uint64_t u = 0;
      if (std::from_chars(first, last, u).ec == std::errc()) {
        emit(TokenKind::unsigned_, number_end(end)).value.u = u;
        return;
      }
    }
  }
  double unused = 0;
  // A number beyond double's range is an error, as it is to nlohmann; one too small reads.
  if (std::from_chars(first, last, unused).ec == std::errc::result_out_of_range && is_too_large(raw)) refuse();
  emit_text(TokenKind::floating, raw, number_end(end));
}

inline bool TextTokens::plain_value(std::size_t k) {
  Index& x = *index_;
  const std::size_t start = x.at[k];
  const std::size_t end = x.at[k + 1];  // the next structural, or the text's end
  const char* p = base_ + start;
  const std::size_t length = end - start;
  switch (*p) {
    case '"': {
      if (length < 2 || p[length - 1] != '"') return false;
      const std::string_view content(p + 1, length - 2);
      if (has_backslash(content)) return false;
      emit_text(TokenKind::string, content, end);
      break;
    }
    case 'n':
      if (length != 4 || std::memcmp(p, "null", 4) != 0) return false;
      emit(TokenKind::null, end);
      break;
    case 't':
      if (length != 4 || std::memcmp(p, "true", 4) != 0) return false;
      emit(TokenKind::boolean, end).value.boolean = true;
      break;
    case 'f':
      if (length != 5 || std::memcmp(p, "false", 5) != 0) return false;
      emit(TokenKind::boolean, end).value.boolean = false;
      break;
    case '{':
    case '[': {
      if (x.closers.size() >= static_cast<std::size_t>(max_text_depth)) return false;
      const bool array = *p == '[';
      x.closers.push_back(array ? ']' : '}');
      x.next = k + 1;
      x.expect = array ? Expect::value_or_close : Expect::key_or_close;
      emit(array ? TokenKind::begin_array : TokenKind::begin_object, start + 1);
      return true;
    }
    default: {
      // Up to 19 digits without a leading zero always fit 64 bits.
      if (length > 19 || (*p == '0' && length > 1)) return false;
      std::uint64_t u = 0;
      for (std::size_t i = 0; i < length; ++i) {
        const auto digit = static_cast<unsigned>(p[i] - '0');
        if (digit > 9) return false;
        u = u * 10 + digit;
      }
      emit(TokenKind::unsigned_, number_end(end)).value.u = u;
      break;
    }
  }
  x.next = k + 1;
  x.expect = Expect::comma_or_close;
  return true;
}

inline bool TextTokens::produce_common() {
  Index& x = *index_;
  // Every structural looked at lies before common_end: inside the valid part, and before the
  // index's entry at the text's end, which measures the one before it.
  std::size_t k = x.next;
  if (k >= x.common_end) return false;
  const std::uint32_t* at = x.at;
  char c = base_[at[k]];
  Expect expect = x.expect;
  if (expect == Expect::comma_or_close) {
    if (x.closers.empty()) return false;
    const char closer = x.closers.back();
    if (c == closer) {
      close(c == ']' ? TokenKind::end_array : TokenKind::end_object, at[k]);
      return true;
    }
    if (c != ',' || ++k >= x.common_end) return false;
    c = base_[at[k]];
    expect = closer == ']' ? Expect::value : Expect::key;
  }
  switch (expect) {
    case Expect::value_or_close:
      if (c == ']') {
        close(TokenKind::end_array, at[k]);
        return true;
      }
      [[fallthrough]];
    case Expect::value:
      x.next = k;
      x.expect = Expect::value;
      if (!plain_value(k)) emit_value();
      return true;
    case Expect::key_or_close:
      if (c == '}') {
        close(TokenKind::end_object, at[k]);
        return true;
      }
      [[fallthrough]];
    case Expect::key: {
      if (c != '"' || k + 1 >= x.common_end) return false;
      const std::size_t start = at[k];
      const std::size_t colon = at[k + 1];
      if (colon - start < 2 || base_[colon - 1] != '"' || base_[colon] != ':') return false;
      x.next = k + 2;
      x.expect = Expect::value;
      emit_text(TokenKind::key, unescape(std::string_view(base_ + start + 1, colon - start - 2)), colon);
      // Its value comes with it when nothing about it can be refused.
      if (k + 2 < x.common_end) plain_value(k + 2);
      return true;
    }
    case Expect::comma_or_close: break;
  }
  return false;
}

void TextTokens::produce() {
  if (!produce_common()) produce_checked();
}

void TextTokens::produce_checked() {
  Index& x = *index_;
  if (behind_ == Behind::released && x.next >= release_check_) release_behind();
  if (!started_) {
    started_ = true;
    if (size_ == 0) {
      if (!past_valid_part(0)) refuse();
      return;
    }
  }
  for (;;) {
    if (x.next >= x.stop) {
      // A run ends only between two elements of its array.
      if (x.expect != Expect::comma_or_close || x.closers.size() != x.stop_depth) refuse();
      emit(TokenKind::end_array, x.stop_offset);
      return;
    }
    const std::size_t start = x.next < x.count ? x.at[x.next] : size_;
    if (x.expect != Expect::comma_or_close && past_valid_part(start)) return;
    const char c = x.next < x.count ? base_[start] : '\0';
    switch (x.expect) {
      case Expect::value_or_close:
        if (c == ']') return close(TokenKind::end_array, start);
        return emit_value();
      case Expect::value:
        return emit_value();
      case Expect::key_or_close:
        if (c == '}') return close(TokenKind::end_object, start);
        [[fallthrough]];
      case Expect::key: {
        if (c != '"' || x.next + 1 >= x.count) refuse();
        const std::string_view raw = token_at(x.next);
        if (raw.size() < 2 || raw.back() != '"' || base_[x.at[x.next + 1]] != ':') refuse();
        const std::string_view text = unescape(raw.substr(1, raw.size() - 2));
        x.next += 2;
        x.expect = Expect::value;
        emit_text(TokenKind::key, text, start + raw.size());
        return;
      }
      case Expect::comma_or_close:
        if (x.closers.empty()) {
          // After the document only white space may follow.
          if (past_valid_part(size_)) return;
          if (x.next != x.count) refuse();
          finished_ = true;
          emit(TokenKind::end_array, size_);  // never read: at_end() is asked first
          return;
        }
        if (c == ',') {
          ++x.next;
          x.expect = x.closers.back() == ']' ? Expect::value : Expect::key;
          continue;
        }
        if (past_valid_part(start)) return;
        if (c != x.closers.back()) refuse();
        return close(c == ']' ? TokenKind::end_array : TokenKind::end_object, start);
    }
  }
}

void TextTokens::close(TokenKind kind, std::size_t at) {
  Index& x = *index_;
  x.closers.pop_back();
  ++x.next;
  x.expect = Expect::comma_or_close;
  emit(kind, at + 1);
}

namespace {
// Where an array may be split into runs: at the comma before every 64th element, into runs of
// 256 elements at least (each a few hundred kilobytes of a state's text), four at most.
constexpr std::size_t mark_every = 64;
constexpr std::size_t min_run_elements = 256;
constexpr std::size_t max_runs = 4;
}  // namespace

std::size_t TextTokens::count_elements() {
  // Right after an array opened: its elements are the commas at its own level, plus one.
  Index& x = *index_;
  x.marks.clear();
  x.marked_from = static_cast<std::size_t>(-1);
  if (x.expect != Expect::value_or_close || x.next >= x.count || base_[x.at[x.next]] == ']') return 0;
  const bool marking = split_ == Split::allowed && ready_ == 0;
  std::size_t elements = 1;
  std::size_t depth = 0;
  for (std::size_t k = x.next; k < x.count; ++k) {
    switch (base_[x.at[k]]) {
      case '[':
      case '{': ++depth; break;
      case ']':
      case '}':
        if (depth > 0) {
          --depth;
          break;
        }
        if (marking) {
          x.marked_from = x.next;
          x.marked_from_offset = x.at[x.next];
          x.marked_close = k;
          x.marked_elements = elements;
        }
        return elements;
      case ',':
        if (depth == 0 && elements++ % mark_every == 0 && marking) x.marks.push_back(k);
        break;
      default: break;
    }
  }
  x.marks.clear();
  return 0;
}

std::vector<TextTokens::ElementRun> TextTokens::split_elements() {
  Index& x = *index_;
  std::vector<ElementRun> runs;
  if (x.marked_from != x.next || ready_ != 0 || x.marks.empty()) return runs;
  const std::size_t elements = x.marked_elements;
  const std::size_t count = pieces_for(elements, min_run_elements, max_runs);
  if (count < 2) return runs;
  runs.reserve(count);
  std::size_t first = x.next;
  std::size_t counted_from = x.at[first];
  std::size_t first_element = 0;
  for (std::size_t j = 1; j <= count; ++j) {
    // marks[i] is the comma before element (i + 1) * mark_every; the runs end at the marks
    // nearest below even shares.
    const std::size_t end_element = j == count ? elements : j * elements / count / mark_every * mark_every;
    const std::size_t stop = j == count ? x.marked_close : x.marks[end_element / mark_every - 1];
    runs.push_back({std::unique_ptr<TextTokens>(new TextTokens(*this, first, stop, counted_from)), first_element,
                    end_element - first_element});
    first = stop + 1;
    counted_from = x.at[stop];
    first_element = end_element;
  }
  released_by_runs_ = behind_ == Behind::released;
  return runs;
}

void TextTokens::join(const std::vector<ElementRun>& runs, const std::vector<std::exception_ptr>& faults) {
  Index& x = *index_;
  // Up to the first element the text is this walk's, still kept. Each run counted its own
  // part, from its walk's last comma on, as it went; what it had not counted yet, up to its
  // end or its fault, it has not given back.
  counted_.extend(source_, x.marked_from_offset);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    counted_.follow_with(runs[k].events->counted_);
    if (faults[k]) {
      // The runs before this one read all their elements: this is the first fault.
      std::optional<ReadError> placed;
      try {
        std::rethrow_exception(faults[k]);
      } catch (ReadError& e) {
        if (e.place) placed = ReadError{e.message + json::position_suffix(source_, *e.place, counted_)};
      } catch (...) {
      }
      if (placed) throw *placed;
      throw ReadSequentially{};
    }
    counted_.extend(source_, runs[k].events->index_->stop_offset);
  }
  x.next = x.marked_close;
  x.expect = Expect::comma_or_close;
  x.marks.clear();
  x.marked_from = static_cast<std::size_t>(-1);
}

}  // namespace vorna::json
