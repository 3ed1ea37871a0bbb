#pragma once

// The web view's answer to the page extension's request for a large result
// (lib/page_extension/protocol.hpp).

#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

namespace vorna::shell::gtk {

// A floating message carrying the text in one sealed memory file, so that it crosses to the
// web process without a copy; one without a file when there is no text (or no such file
// could be made, which is logged).
WebKitUserMessage* take_reply_answer(std::optional<std::string_view> text);

}  // namespace vorna::shell::gtk
