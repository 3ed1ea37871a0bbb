#pragma once

// What a command's body gives back: its result as compact JSON text, or the message text the
// interface shows the user.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/json_forms.hpp"

namespace vorna::commands {

struct JsonText {
  std::string text;
};

using Result = std::expected<JsonText, std::string>;

inline Result failure(std::string message) { return std::unexpected(std::move(message)); }

// A command whose answer is only a confirmation answers null.
inline Result null_result() { return JsonText{"null"}; }
inline Result boolean_result(bool value) { return JsonText{value ? "true" : "false"}; }
Result text_result(std::string_view text);
Result texts_result(const std::vector<std::string>& texts);

// A record, or a list of records, in its compact JSON form (the record's own field order).
template <class T>
Result record_result(const T& record) {
  return JsonText{model::to_compact_json(record)};
}

}  // namespace vorna::commands
