#pragma once

// Links of the program's own scheme: which argument lists carry one, its text as the page
// sees it, and the current links that "plugin:deep-link|get_current" answers with.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/link_offers.hpp"

namespace vorna::shell {

// The link's text as recorded: surrounding C0 controls and blanks dropped, tabs and line
// breaks removed, the scheme in lower case, everything else exactly as given (escapes such
// as "%2f" are kept, so the same link always reads the same). Nothing when the text has no
// valid scheme or the scheme is not `scheme`.
std::optional<std::string> serialise_deep_link(std::string_view text, std::string_view scheme);

// The text of a link or URL as a message or log line may show it: without the user
// information, query and fragment of its authority's URL (proxy::text::credential_free_url),
// and for a "vorna://import/" link without those of the subscription URL inside it
// (percent-decoded to be found, percent-encoded again). A text without any comes back unchanged.
std::string loggable_link(std::string_view text);

class DeepLinks {
 public:
  // From a whole argument list (program path first): records a link only when exactly one
  // argument follows the path and it is a link of `scheme`; the new link replaces the list.
  // Returns the recorded link.
  std::optional<std::string> record(std::span<const std::string> args, std::string_view scheme);
  // The current links as an array of texts, or null before any was recorded.
  nlohmann::json current() const;

  // The offers the recorded and handed-over links make, for the whole run.
  LinkOffers& offers() { return offers_; }

 private:
  std::optional<std::vector<std::string>> current_;
  LinkOffers offers_;
};

}  // namespace vorna::shell
