#include "json/document.hpp"

#include <new>
#include <optional>
#include <vector>

#include "json/position.hpp"

namespace vorna::json {
namespace {

using nlohmann::json;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Where the first container deeper than the limit opens. Called only after the parser has
// read the text up to that point without a syntax error, so counting brackets outside
// strings finds the same one.
std::size_t offset_after_too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_document_depth) return i + 1;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return text.size();
}

// Builds the value tree, or only checks the text when there is no root, and stops at the
// depth limit instead of going on without bound.
class DocumentBuilder final : public nlohmann::json_sax<json> {
 public:
  explicit DocumentBuilder(json* root) : root_(root) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& key) override {
    key_ = std::move(key);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&, const json::exception& error) override {
    error_ = explanation_of_parse_error(error.id, error.what());
    error_position_ = position;
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::optional<std::string>& error() const { return error_; }
  std::size_t error_position() const { return error_position_; }

 private:
  json* place(json value) {
    if (stack_.empty()) {
      *root_ = std::move(value);
      return root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(json value) {
    if (root_ != nullptr) place(std::move(value));
    return true;
  }
  bool open(json container) {
    if (depth_ >= max_document_depth) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    if (root_ != nullptr) stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    --depth_;
    if (root_ != nullptr) stack_.pop_back();
    return true;
  }

  json* root_;
  std::size_t depth_ = 0;
  std::vector<json*> stack_;  // the open containers; a parent does not grow while a child is open
  std::string key_;
  bool too_deep_ = false;
  std::optional<std::string> error_;
  std::size_t error_position_ = 0;
};

std::expected<void, std::string> run(std::string_view text, json* root) {
  if (text.starts_with(byte_order_mark)) return std::unexpected("unexpected byte order mark" + position_suffix(text, 1));
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected("unexpected NUL byte" + position_suffix(text, nul + 1));
  }
  DocumentBuilder builder(root);
  if (json::sax_parse(text, &builder)) return {};
  if (builder.too_deep()) return std::unexpected("recursion limit exceeded" + position_suffix(text, offset_after_too_deep(text)));
  return std::unexpected(builder.error().value_or("syntax error") + position_suffix(text, builder.error_position()));
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_document(std::string_view text) {
  try {
    json document;
    if (auto checked = run(text, &document); !checked) return std::unexpected(std::move(checked.error()));
    return document;
  } catch (const std::bad_alloc&) {
    // A tree costs many times its text; a huge document may not fit.
    return std::unexpected(std::string("not enough memory to read the text"));
  }
}

bool is_document(std::string_view text) { return run(text, nullptr).has_value(); }

}  // namespace vorna::json
