#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proxy/subscription/naming.hpp"

namespace vorna::proxy::subscription {

// What stops a download, with the kind texts its messages start with.
enum class FetchErrorKind {
  builder,   // "builder error": bad URL, scheme, header value, client set-up
  request,   // "error sending request": resolve, connect, proxy, TLS, time limit before headers
  redirect,  // "error following redirect": more than the allowed redirects, or to another scheme
  body,      // "request or response body error": broken or timed-out body, body over the cap
};

// "<kind>[ for url (<url>)][: <cause>]", the URL without user information, query and fragment.
std::string fetch_error_message(FetchErrorKind kind, const std::optional<std::string>& url, std::string_view cause);

struct HttpGetOptions {
  std::chrono::milliseconds timeout{15'000};  // the whole exchange, connect to last body byte
  std::size_t max_body_bytes = 32 * 1024 * 1024;
  long max_redirects = 10;
  // Nothing: the proxy environment variables (http_proxy, HTTPS_PROXY, ALL_PROXY, NO_PROXY),
  // else the desktop's proxy settings for each URL of the chain (platform::proxy_for_url).
  std::optional<std::string> proxy;
  // Nothing: the system's certificate authorities.
  std::optional<std::string> ca_file;
};

struct HttpReply {
  long status = 0;
  std::string url;                  // of the final response, as requested
  std::vector<HttpHeader> headers;  // of the final response only, in received order
  std::string body;                 // raw bytes
};

// One GET with user agent "Vorna/1.0", `extra_headers` after curl's own in the given order,
// certificates verified. Redirects are followed over http and https only, never from https to
// http, within the one time limit and redirect budget; `extra_headers` go only to the origin
// (scheme, host, port) of `url`. The status is not examined. Blocks its thread for up to the
// time limit. The message of a failure never holds a header value.
std::expected<HttpReply, std::string> http_get(std::string_view url, std::span<const HttpHeader> extra_headers,
                                               const HttpGetOptions& options = {});

}  // namespace vorna::proxy::subscription
