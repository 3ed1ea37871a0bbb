#include "proxy/subscription/request_url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "proxy/text/ascii.hpp"

namespace vorna::proxy::subscription {
namespace {

struct UrlCloser {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringFree {
  void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> url_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(handle, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlStringFree> owner(raw);
  return std::string(raw);
}

// Where the path starts: after "scheme://" and the authority. Nothing for a URL of no such
// form (curl refuses it or reads it its own way).
std::size_t path_start(std::string_view url) {
  std::size_t slashes = url.find("://");
  if (slashes == std::string_view::npos) return url.size();
  std::size_t end = url.find_first_of("/?#", slashes + 3);
  return end == std::string_view::npos ? url.size() : end;
}

// Blanks, and bytes beyond ASCII in the path and query, percent-encoded with upper-case hex
// as the URL Standard writes them (curl's own encoding writes lower case). The host keeps its
// bytes for the IDN conversion; escapes already in the URL stay as they are.
std::string cleaned(std::string_view url) {
  auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && c0_or_space(url.front())) url.remove_prefix(1);
  while (!url.empty() && c0_or_space(url.back())) url.remove_suffix(1);
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  const std::size_t path = path_start(out);
  const std::size_t fragment = std::min(out.find('#', path), out.size());
  constexpr std::string_view hex = "0123456789ABCDEF";
  std::string encoded;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte == ' ' || (byte >= 0x80 && i >= path && i < fragment)) {
      encoded += '%';
      encoded += hex[byte >> 4];
      encoded += hex[byte & 0x0F];
    } else {
      encoded += out[i];
    }
  }
  return encoded;
}

}  // namespace

std::expected<RequestUrl, RequestUrlError> parse_request_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlCloser> handle(curl_url());
  if (!handle) return std::unexpected(RequestUrlError{"out of memory", std::nullopt});
  std::string text = cleaned(url);
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_URLENCODE); rc != CURLUE_OK) {
    return std::unexpected(RequestUrlError{curl_url_strerror(rc), std::nullopt});
  }
  RequestUrl parsed;
  parsed.text = url_part(handle.get(), CURLUPART_URL).value_or(text);
  parsed.scheme = url_part(handle.get(), CURLUPART_SCHEME).value_or("");
  if (parsed.scheme != "http" && parsed.scheme != "https") {
    return std::unexpected(RequestUrlError{"URL scheme is not allowed", parsed.text});
  }
  auto host = url_part(handle.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(RequestUrlError{"URL has no host", parsed.text});
  parsed.host = *host;
  parsed.port = url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  return parsed;
}

bool RequestUrl::same_origin(const RequestUrl& other) const {
  return scheme == other.scheme && port == other.port && text::equals_ascii_case_insensitive(host, other.host);
}

}  // namespace vorna::proxy::subscription
