#pragma once

// Opening a web address with the user's default handler for it.

#include <expected>
#include <string>
#include <string_view>

namespace vorna::system {

inline constexpr std::string_view unsupported_scheme_message = "Unsupported URL scheme";

// Only absolute http and https URLs with a host: any other scheme could open local files or
// start programs for whatever script runs in the page.
std::expected<void, std::string> check_web_url(std::string_view url);

// Hands the URL, unchanged, to GIO's default handler for it (no shell, no waiting). The
// error is GIO's text.
std::expected<void, std::string> open_url(const std::string& url);

}  // namespace vorna::system
