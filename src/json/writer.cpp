#include "json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "json/pages.hpp"
#include "json/utf8.hpp"

namespace vorna::json {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

enum ByteClass : unsigned char {
  copied,     // written as it is
  escaped,    // the quotation mark, the reverse solidus, the control characters
  two_bytes,  // the lead of a two-byte sequence (C2..DF)
  other,      // any other byte from 80 up: a longer sequence, or ill-formed
};

constexpr auto byte_classes = [] {
  std::array<ByteClass, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = escaped;
  table['"'] = escaped;
  table['\\'] = escaped;
  for (int c = 0x80; c < 0x100; ++c) table[static_cast<std::size_t>(c)] = c >= 0xC2 && c <= 0xDF ? two_bytes : other;
  return table;
}();

// Whether any of the eight bytes needs a look of its own: below 0x20, '"', '\\', or from
// 0x80 up. May say yes for a byte after one that does; never says no wrongly.
constexpr bool needs_look(std::uint64_t eight) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t below_space = (eight - 0x20 * ones) & ~eight & highs;
  return ((below_space | has_zero(eight ^ ('"' * ones)) | has_zero(eight ^ ('\\' * ones)) | eight) & highs) != 0;
}

char* write_escape(char* p, unsigned char c) {
  *p++ = '\\';
  switch (c) {
    case '"': *p++ = '"'; break;
    case '\\': *p++ = '\\'; break;
    case '\b': *p++ = 'b'; break;
    case '\t': *p++ = 't'; break;
    case '\n': *p++ = 'n'; break;
    case '\f': *p++ = 'f'; break;
    case '\r': *p++ = 'r'; break;
    default:
      std::memcpy(p, "u00", 3);
      p[3] = hex_digits[c >> 4];
      p[4] = hex_digits[c & 0xF];
      p += 5;
  }
  return p;
}

// No input byte takes more than six bytes of output (a control character as \u00xx).
constexpr std::size_t max_growth = 6;
// Long texts are escaped in pieces, so the room made ahead stays small.
constexpr std::size_t piece_bytes = 4096;
// A sequence that starts in a piece may end up to three bytes after it.
constexpr std::size_t piece_room = max_growth * (piece_bytes + 3);

// Escapes text[i, stop) into p (a sequence that starts before stop is taken whole) and moves
// i past what it wrote.
char* escape_piece(char* p, std::string_view text, std::size_t& i, std::size_t stop) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  while (i < stop) {
    if (i + 8 <= stop) {
      std::uint64_t eight;
      std::memcpy(&eight, s + i, 8);
      if (!needs_look(eight)) {
        std::memcpy(p, &eight, 8);
        p += 8;
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    switch (byte_classes[c]) {
      case copied:
        *p++ = static_cast<char>(c);
        ++i;
        continue;
      case escaped:
        p = write_escape(p, c);
        ++i;
        continue;
      case two_bytes:
        if (i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
          p[0] = static_cast<char>(c);
          p[1] = static_cast<char>(s[i + 1]);
          p += 2;
          i += 2;
          continue;
        }
        break;
      case other: break;
    }
    const std::string_view rest = text.substr(i);
    if (const std::size_t length = utf8_sequence_length(rest); length != 0) {
      std::memcpy(p, s + i, length);
      p += length;
      i += length;
    } else {
      std::memcpy(p, replacement_character.data(), replacement_character.size());
      p += replacement_character.size();
      i += utf8_maximal_subpart(rest);
    }
  }
  return p;
}

// Makes `buffer` (whose size is the room made so far) hold at least `bytes` after `used`,
// keeping [0, used). The new room is not filled.
void make_room(std::string& buffer, std::size_t used, std::size_t bytes) {
  if (buffer.size() - used >= bytes) return;
  const std::size_t wanted = std::max({used + bytes, 2 * buffer.size(), std::size_t{256}});
  buffer.resize(used);  // only [0, used) is copied when the storage moves
  buffer.resize_and_overwrite(wanted, [](char*, std::size_t size) { return size; });
  prepare_for_writing(buffer.data(), buffer.size());
}

// Writes a line feed and the indentation of `level`. The room made for a separator always
// has space for 16 spaces, so the usual depths take one fixed store.
char* new_line(char* p, std::size_t level) {
  static constexpr char spaces[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  *p++ = '\n';
  const std::size_t width = 2 * level;
  if (width <= sizeof spaces) {
    std::memcpy(p, spaces, sizeof spaces);
  } else {
    std::memset(p, ' ', width);
  }
  return p + width;
}

// Writes `text` as a JSON string into `buffer` from `at`, making room as it goes; gives the
// end of what it wrote.
std::size_t write_quoted(std::string& buffer, std::size_t at, std::string_view text) {
  make_room(buffer, at, 2 + max_growth * std::min(text.size(), piece_bytes + 3));
  char* p = buffer.data() + at;
  *p++ = '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t stop = std::min(text.size(), i + piece_bytes);
    p = escape_piece(p, text, i, stop);
    if (i < text.size()) {
      const std::size_t used = static_cast<std::size_t>(p - buffer.data());
      make_room(buffer, used, piece_room + 1);
      p = buffer.data() + used;
    }
  }
  *p++ = '"';
  return static_cast<std::size_t>(p - buffer.data());
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  const std::size_t end = write_quoted(out, out.size(), text);
  out.resize(end);
}

Writer::Writer(Layout layout, std::size_t reserve) : layout_(layout) {
  make_room(out_, 0, std::max(reserve, std::size_t{64}));
  cursor_ = out_.data();
  end_ = out_.data() + out_.size();
  levels_.reserve(16);
}

Writer::Writer(Layout layout, std::size_t reserve, std::size_t depth) : Writer(layout, reserve) {
  // Levels with something written in them: the first element is separated like any other.
  levels_.assign(depth, 0);
}

void Writer::splice(std::string_view elements) {
  if (elements.empty()) return;
  unsigned char& empty = levels_.back();
  // The first element of an array has no comma before it.
  if (empty != 0) elements.remove_prefix(1);
  empty = 0;
  char* p = room(elements.size());
  std::memcpy(p, elements.data(), elements.size());
  cursor_ = p + elements.size();
}

void Writer::grow(std::size_t bytes) {
  const auto used = static_cast<std::size_t>(cursor_ - out_.data());
  make_room(out_, used, bytes);
  cursor_ = out_.data() + used;
  end_ = out_.data() + out_.size();
}

char* Writer::separate(char* p) {
  if (after_key_) {
    after_key_ = false;
    return p;
  }
  if (levels_.empty()) return p;
  unsigned char& empty = levels_.back();
  if (empty == 0) *p++ = ',';
  empty = 0;
  if (layout_ == Layout::pretty) p = new_line(p, levels_.size());
  return p;
}

void Writer::open(char bracket) {
  char* p = separate(room(separator_room() + 1));
  *p++ = bracket;
  cursor_ = p;
  levels_.push_back(1);
}

void Writer::close(char bracket) {
  const bool empty = levels_.back() != 0;
  levels_.pop_back();
  char* p = room(separator_room() + 1);
  if (!empty && layout_ == Layout::pretty) p = new_line(p, levels_.size());
  *p++ = bracket;
  cursor_ = p;
}

void Writer::key(std::string_view name) {
  string(name);
  char* p = room(2);
  *p++ = ':';
  if (layout_ == Layout::pretty) *p++ = ' ';
  cursor_ = p;
  after_key_ = true;
}

void Writer::plain_key(std::string_view name) {
  char* p = separate(room(separator_room() + name.size() + 4));
  *p++ = '"';
  std::memcpy(p, name.data(), name.size());
  p += name.size();
  *p++ = '"';
  *p++ = ':';
  if (layout_ == Layout::pretty) *p++ = ' ';
  cursor_ = p;
  after_key_ = true;
}

void Writer::string(std::string_view text) {
  cursor_ = separate(room(separator_room()));
  const auto at = static_cast<std::size_t>(cursor_ - out_.data());
  const std::size_t end = write_quoted(out_, at, text);
  cursor_ = out_.data() + end;
  end_ = out_.data() + out_.size();
}

void Writer::boolean(bool value) { literal(value ? "true" : "false"); }

void Writer::null() { literal("null"); }

void Writer::unsigned_integer(std::uint64_t value) {
  char* p = separate(room(separator_room() + 20));
  cursor_ = std::to_chars(p, p + 20, value).ptr;
}

void Writer::signed_integer(std::int64_t value) {
  char* p = separate(room(separator_room() + 20));
  cursor_ = std::to_chars(p, p + 20, value).ptr;
}

std::string Writer::take() {
  out_.resize(static_cast<std::size_t>(cursor_ - out_.data()));
  cursor_ = end_ = nullptr;
  return std::move(out_);
}

}  // namespace vorna::json
