#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::json {

enum class Layout : std::uint8_t {
  pretty,   // two spaces a level, line feeds only, nothing after the last closing bracket
  compact,  // no whitespace at all
};

// Appends `text` as a JSON string: only the quotation mark, the reverse solidus and the
// control characters are escaped (\b \t \n \f \r, others as \u00xx in lower case); anything
// else, 0x7F and non-ASCII included, is written as it is. Ill-formed UTF-8 is written as
// U+FFFD, so the output is always valid UTF-8.
void append_string(std::string& out, std::string_view text);

// A streaming writer of one JSON document in either layout. It writes through a raw cursor
// into room it has made in its string ahead of time (without filling it first), so that a
// state of 100,000 servers costs one pass over its fields and no regrowth when the size
// hint holds.
class Writer {
 public:
  explicit Writer(Layout layout, std::size_t reserve = 256);
  // A writer of the elements of an array open `depth` levels deep in another writer of the
  // same layout, from its second element on: every value it writes at the top starts with a
  // comma and the outer writer's line break. Its text goes into that writer through splice.
  Writer(Layout layout, std::size_t reserve, std::size_t depth);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view name);
  // A key known to need no escaping (the field names of records).
  void plain_key(std::string_view name);
  void string(std::string_view text);
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void null();

  // Appends the text of a writer made with this one's layout and depth() as the next
  // elements of the array open here (nothing for an empty text): the same bytes as writing
  // those elements here.
  void splice(std::string_view elements);

  Layout layout() const { return layout_; }
  std::size_t depth() const { return levels_.size(); }
  // The room made and not yet written.
  std::size_t room_left() const { return static_cast<std::size_t>(end_ - cursor_); }

  // The text; the writer is spent.
  std::string take();

 private:
  // At most one comma, one line feed and the indentation of the current level (at least 16:
  // see new_line in writer.cpp).
  std::size_t separator_room() const { return 18 + 2 * levels_.size(); }
  // Makes room for `bytes` more and gives the cursor.
  char* room(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) grow(bytes);
    return cursor_;
  }
  void grow(std::size_t bytes);
  // Writes what comes before a value (or a key) into room already made.
  char* separate(char* p);
  void open(char bracket);
  void close(char bracket);
  void literal(std::string_view text) {
    char* p = separate(room(separator_room() + text.size()));
    std::memcpy(p, text.data(), text.size());
    cursor_ = p + text.size();
  }

  Layout layout_;
  std::string out_;  // its size is the room made; the text is [data, cursor_)
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::vector<unsigned char> levels_;  // per open level: 1 while nothing is written in it
  bool after_key_ = false;
};

}  // namespace vorna::json
