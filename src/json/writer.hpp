#pragma once

#include <cstdint>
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

// A streaming writer of one JSON document in either layout.
class Writer {
 public:
  explicit Writer(Layout layout, std::size_t reserve = 256);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  // A key known to need no escaping (the field names of records).
  void plain_key(std::string_view name);
  void string(std::string_view text);
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void signed_integer(std::int64_t value);
  void null();

  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_and_indent(std::size_t level);

  struct Level {
    bool empty = true;
  };

  Layout layout_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

}  // namespace vorna::json
