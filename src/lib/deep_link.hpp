#pragma once

// Links of the program's own scheme: which argument lists carry one, its text as the page
// sees it, and the current links that "plugin:deep-link|get_current" answers with.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorna::shell {

// The link's text as recorded: surrounding C0 controls and blanks dropped, tabs and line
// breaks removed, the scheme in lower case, everything else exactly as given (escapes such
// as "%2f" are kept, so the same link always reads the same). Nothing when the text has no
// valid scheme or the scheme is not `scheme`.
std::optional<std::string> serialise_deep_link(std::string_view text, std::string_view scheme);

// The user information of a URL's authority ("user:password" of "https://user:password@host/"),
// found the way URL parsers find it for web addresses: after the scheme's colon and any run of
// slashes or backslashes, up to the last "@" before the first "/", "\", "?" or "#". Nothing
// when the text has no scheme or its authority no "@".
std::optional<std::string_view> url_user_info(std::string_view url);

// The text of a link or URL as a log line may show it: the user information of its authority,
// and for a "vorna://import/" link that of the subscription URL inside it (percent-decoded to
// be found, percent-encoded again), replaced by "***". A text without any comes back unchanged.
std::string loggable_link(std::string_view text);

class DeepLinks {
 public:
  // From a whole argument list (program path first): records a link only when exactly one
  // argument follows the path and it is a link of `scheme`; the new link replaces the list.
  // Returns the recorded link.
  std::optional<std::string> record(std::span<const std::string> args, std::string_view scheme);
  // The current links as an array of texts, or null before any was recorded.
  nlohmann::json current() const;

 private:
  std::optional<std::vector<std::string>> current_;
};

}  // namespace vorna::shell
