#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorna::proxy::text {

// A URL of a non-special scheme (vless, ss, ...) parsed by the WHATWG URL Standard's rules.
// Components are in serialized form: percent-escapes kept, characters of each component's
// percent-encode set encoded. The path is not kept: share links never read it.
struct Url {
  std::string scheme;    // lower-cased
  std::string username;  // the userinfo up to its first ":" ("" when none)
  std::string password;  // after that ":" ("" when none)
  bool has_password = false;  // the userinfo held a ":" (also when nothing follows it)
  std::optional<std::string> host;  // absent for "scheme:opaque"; may be empty; IPv6 in brackets
  std::optional<std::uint16_t> port;
  std::optional<std::string> query;     // after "?", absent without "?"
  std::optional<std::string> fragment;  // after "#", absent without "#"
};

// Errors are short English texts ("invalid port number", "invalid IPv6 address", ...).
// A special scheme (http, https, ws, wss, ftp, file) is refused: those follow other rules.
std::expected<Url, std::string> parse_url(std::string_view input);

// The application/x-www-form-urlencoded pairs of a query, in order, duplicates kept: split
// at "&", empty pieces skipped, each split at its first "=", "+" read as a blank and
// percent-escapes decoded, invalid UTF-8 replaced by U+FFFD.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;
QueryPairs parse_query_pairs(std::string_view query);

// A URL as a message or a log line may show it: without the user information of its authority
// and without its query and fragment, where tokens and passwords travel. The authority is
// taken to end at the first "/", "?" or "#" after the scheme's slashes (a backslash does not
// end it, as the HTTP client reads it), and its user information to end at the last "@" in
// it, so that no reader finds credentials in what is left.
std::string credential_free_url(std::string_view url);

}  // namespace vorna::proxy::text
