#pragma once

// JSON text with every character beyond ASCII written as a \u escape (two, a surrogate pair,
// beyond the Basic Multilingual Plane): the same value in a text of ASCII alone, which a
// script engine keeps and parses at one byte a character. Such characters stand only inside
// strings in JSON, so the bytes are rewritten as they come; each maximal subpart of ill-formed
// UTF-8 becomes \ufffd. Escapes are in lower case, like the writer's.

#include <cstddef>
#include <string_view>

namespace vorna::json {

// The size of the ASCII form of `text`.
std::size_t ascii_json_size(std::string_view text);

// Writes the ASCII form of `text` (ascii_json_size(text) bytes) from `out`; gives its end.
char* write_ascii_json(std::string_view text, char* out);

}  // namespace vorna::json
