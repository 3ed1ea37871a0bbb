#pragma once

// The file a large result crosses to the web process in (lib/page_extension/protocol.hpp).

#include <expected>
#include <string>
#include <string_view>

#include "model/unique_fd.hpp"

namespace vorna::shell {

// A memory file holding the ASCII form of `text` (json/ascii_text.hpp) and a closing NUL,
// sealed: no one can change, grow or shrink it, so the reader may map it as it is. ASCII
// because the script engine then keeps the text at one byte a character, where a single
// character beyond Latin-1 would have it convert the whole text to two first (slower than
// parsing the escapes); the NUL because the engine's reader takes the mapped text in place
// as a C string. Any thread.
std::expected<model::UniqueFd, std::string> sealed_reply_file(std::string_view text);

}  // namespace vorna::shell
