#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorna::json {

// JSON text in a buffer of its own, followed by the zeroed bytes simdjson may read past its end.
// A file can be read straight into one, so that reading it needs no second copy of the text.
class PaddedText {
 public:
  static constexpr std::size_t padding = 64;  // at least SIMDJSON_PADDING (checked in text_reader.hpp)

  // Takes the text and appends the padding: no copy when the text has that much room spare.
  explicit PaddedText(std::string&& text) : size_(text.size()), bytes_(std::move(text)) {
    bytes_.append(padding, '\0');
  }
  static PaddedText copy_of(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + padding);
    bytes.append(text);
    return PaddedText(std::move(bytes));
  }

  std::string_view text() const { return std::string_view(bytes_).substr(0, size_); }
  std::size_t size() const { return size_; }
  const char* data() const { return bytes_.data(); }

 private:
  std::size_t size_ = 0;
  std::string bytes_;
};

}  // namespace vorna::json
