#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorna::proxy::subscription {

// One reply header as received: name in its sent case, value as raw bytes.
struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};

// The title a reply announces: the first "profile-title" (plain or "base64:" + standard
// padded base64 of UTF-8), else the file name of the first "content-disposition" (read as
// RFC 6266 says, filename* of RFC 8187 before filename). Header names compare without regard
// to case; a value with a byte outside tab and printable ASCII counts as absent.
std::optional<std::string> subscription_name_from_headers(std::span<const HttpHeader> headers);

// The name of a subscription that neither its caller nor its reply names: the host of the
// http(s) URL, lower-cased, an international name in its ASCII (punycode) form, IPv6 in
// brackets, no port; "Sub {}" with the URL's first 30 bytes (cut back to a whole character)
// when the URL yields no host.
std::string subscription_name_from_url(std::string_view url);

// The caller's name when present and not empty (unchanged), else the reply's hint, else the
// URL's host.
std::string choose_subscription_name(const std::optional<std::string>& caller_name,
                                     const std::optional<std::string>& header_hint, std::string_view url);

}  // namespace vorna::proxy::subscription
