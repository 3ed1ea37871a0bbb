#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::proxy::subscription {

// A subscription address as the HTTP client will request it.
struct RequestUrl {
  std::string text;    // normalised: scheme and host as curl's URL parser writes them, no default port
  std::string scheme;  // "http" or "https"
  std::string host;    // percent-escapes decoded, case kept; IPv6 in brackets
  std::string port;    // the port, or the scheme's default
  std::string shown_host;  // ascii_host of the host (the host itself when it has none)

  // Scheme, host and port alike (hosts compared without regard to ASCII case).
  bool same_origin(const RequestUrl& other) const;
};

struct RequestUrlError {
  std::string cause;
  std::optional<std::string> url;  // the normalised URL when it parsed at all
  bool read_apart = false;  // refused because readers would take it to different hosts
};

// Parses an http or https URL with curl's URL parser, after the clean-up the URL Standard
// does first: C0 controls and blanks at both ends dropped, tabs and line breaks removed,
// blanks inside percent-encoded, and non-ASCII bytes of path and query percent-encoded.
// Any other scheme, a URL without a host or one that does not parse is refused, and so is one
// whose authority holds what web browsers and curl read apart (a backslash, or a character a
// browser forbids in a host, written as it is or escaped), so that the host a user is shown is
// the one asked.
std::expected<RequestUrl, RequestUrlError> parse_request_url(std::string_view url);

// A host as the URL Standard serialises it for http(s): ASCII lower-cased, any other name
// through UTS #46 (non-transitional) to its ASCII form. Nothing when the name is refused.
std::optional<std::string> ascii_host(std::string_view host);

}  // namespace vorna::proxy::subscription
