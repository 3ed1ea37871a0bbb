#pragma once

// The web view's answer to the page extension's request for a large result
// (lib/page_extension/protocol.hpp).

#include <webkit2/webkit2.h>

#include <optional>

#include "model/unique_fd.hpp"

namespace vorna::shell::gtk {

// A floating message carrying a copy of `file` (lib/reply_file.hpp), so that the text crosses
// to the web process without a copy of its bytes; one without a file when there is none.
WebKitUserMessage* take_reply_answer(const std::optional<model::UniqueFd>& file);

}  // namespace vorna::shell::gtk
