#pragma once

// The web view's answers to the page extension's messages (lib/page_extension/protocol.hpp):
// a large result it asked for, and a large call it sent.

#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

#include "model/unique_fd.hpp"

namespace vorna::shell::gtk {

// A floating message carrying a copy of `file` (lib/reply_file.hpp), so that the text crosses
// to the web process without a copy of its bytes; one without a file when there is none.
WebKitUserMessage* take_reply_answer(const std::optional<model::UniqueFd>& file);

// A floating message carrying the envelope's bytes; one without them for an empty envelope,
// which the extension rejects (the call was ignored).
WebKitUserMessage* sent_call_answer(std::string_view envelope);

}  // namespace vorna::shell::gtk
