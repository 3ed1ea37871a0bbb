#pragma once

// JSON text with every character beyond ASCII written as a \u escape (two, a surrogate pair,
// beyond the Basic Multilingual Plane): the same value in a text of ASCII alone, which a
// script engine keeps and parses at one byte a character. Such characters stand only inside
// strings in JSON, so the bytes are rewritten as they come; each maximal subpart of ill-formed
// UTF-8 becomes \ufffd. Escapes are in lower case, like the writer's.

#include <cstddef>
#include <string_view>

namespace vorna::json {

// The most room one character takes in the ASCII form: a surrogate pair of escapes.
inline constexpr std::size_t ascii_character_room = 12;

// Writes the ASCII form of the front of `text` into `out`, whole characters only, as much as
// fits in `room` bytes (`ascii_character_room` at least), and takes what it wrote the form of
// off `text`; gives the bytes written. Called until `text` is empty, it writes the form of the
// whole text through a buffer of any such size, the same bytes whatever the size.
std::size_t write_ascii_json(std::string_view& text, char* out, std::size_t room);

}  // namespace vorna::json
