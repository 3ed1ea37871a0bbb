#include "json/writer.hpp"

#include <array>
#include <charconv>

#include "json/utf8.hpp"

namespace vorna::json {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// 0: copied as is; 1: escaped; 2: the start of a multi-byte sequence, to be checked.
constexpr auto byte_classes = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = 1;
  table['"'] = 1;
  table['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) table[static_cast<std::size_t>(c)] = 2;
  return table;
}();

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;
  std::size_t i = 0;
  auto flush = [&] { out.append(text.substr(run, i - run)); };
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    unsigned char kind = byte_classes[c];
    if (kind == 0) {
      ++i;
      continue;
    }
    if (kind == 1) {
      flush();
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        default:
          out.append("\\u00");
          out.push_back(hex_digits[c >> 4]);
          out.push_back(hex_digits[c & 0xF]);
      }
      run = ++i;
      continue;
    }
    std::string_view rest = text.substr(i);
    std::size_t n = utf8_sequence_length(rest);
    if (n != 0) {
      i += n;
      continue;
    }
    flush();
    out.append(replacement_character);
    i += utf8_maximal_subpart(rest);
    run = i;
  }
  flush();
  out.push_back('"');
}

Writer::Writer(Layout layout, std::size_t reserve) : layout_(layout) {
  out_.reserve(reserve);
  levels_.reserve(16);
}

void Writer::newline_and_indent(std::size_t level) {
  // One append of a ready-made line start is much cheaper than a character and a fill.
  static constexpr std::string_view line_starts =
      "\n                                                                "
      "                                                                ";
  std::size_t width = 1 + level * 2;
  while (width > line_starts.size()) {
    out_.append(line_starts);
    width -= line_starts.size() - 1;
    out_.back() = ' ';
  }
  out_.append(line_starts.substr(0, width));
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_.push_back(',');
  level.empty = false;
  if (layout_ == Layout::pretty) newline_and_indent(levels_.size());
}

void Writer::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  levels_.push_back(Level{});
}

void Writer::close(char bracket) {
  bool empty = levels_.back().empty;
  levels_.pop_back();
  if (!empty && layout_ == Layout::pretty) newline_and_indent(levels_.size());
  out_.push_back(bracket);
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
  before_value();
  append_string(out_, name);
  out_.append(layout_ == Layout::pretty ? ": " : ":");
  after_key_ = true;
}

void Writer::plain_key(std::string_view name) {
  before_value();
  out_.push_back('"');
  out_.append(name);
  out_.append(layout_ == Layout::pretty ? "\": " : "\":");
  after_key_ = true;
}

void Writer::string(std::string_view text) {
  before_value();
  append_string(out_, text);
}

void Writer::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void Writer::unsigned_integer(std::uint64_t value) {
  before_value();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
}

void Writer::signed_integer(std::int64_t value) {
  before_value();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
}

void Writer::null() {
  before_value();
  out_.append("null");
}

}  // namespace vorna::json
