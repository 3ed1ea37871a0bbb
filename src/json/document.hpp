#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorna::json {

// Deeper documents are refused rather than parsed: the text is outside input.
inline constexpr std::size_t max_document_depth = 128;

// Outside JSON text (a custom configuration, a subscription body) as a value tree: exactly
// one value, no byte-order mark, no NUL byte (nlohmann would take it for the end of the
// input), nesting at most max_document_depth deep. A repeated key keeps its last value, as
// nlohmann's own parser does. Messages end with " at line L column C". Never throws.
std::expected<nlohmann::json, std::string> parse_document(std::string_view text);

// Whether parse_document would accept the text, without building the tree.
bool is_document(std::string_view text);

}  // namespace vorna::json
