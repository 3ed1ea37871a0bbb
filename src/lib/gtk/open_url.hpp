#pragma once

#include <expected>
#include <string>

namespace vorna::shell::gtk {

// Hands an http or https address to the desktop's default handler (GIO), as one argument and
// without a shell, and does not wait for it. Anything else is refused.
std::expected<void, std::string> open_with_default_handler(const std::string& url);

}  // namespace vorna::shell::gtk
