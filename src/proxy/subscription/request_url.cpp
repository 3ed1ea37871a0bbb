#include "proxy/subscription/request_url.hpp"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <array>
#include <memory>

#include "json/utf8.hpp"
#include "model/percent.hpp"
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

// Bytes that web browsers (the URL Standard) and the HTTP client (RFC 3986) read apart in a
// host, with what the refusal says of each. A browser ends the authority at a backslash; curl
// takes it into the user information or the host, so "http://a:1\\@b:2/" is a:1 to one and b:2
// to the other. Both decode escapes in a host; a browser refuses the rest of these there, curl
// keeps some of them as they are.
struct ReadApart {
  char byte;
  std::string_view name;
};
constexpr std::array<ReadApart, 9> read_apart{{
    {'\\', "a backslash"},
    {'|', "a vertical bar"},
    {'^', "a caret"},
    {'<', "an angle bracket"},
    {'>', "an angle bracket"},
    {'"', "a quotation mark"},
    {'`', "a backtick"},
    {'{', "a brace"},
    {'}', "a brace"},
}};

// The authority of a cleaned URL: after the scheme's colon and its run of slashes, up to the
// first "/", "?" or "#" (a backslash does not end it, as curl reads it).
std::string_view authority_of(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  std::size_t start = colon + 1;
  while (start < url.size() && (url[start] == '/' || url[start] == '\\')) ++start;
  return url.substr(start, std::min(url.find_first_of("/?#", start), url.size()) - start);
}

// Why two readers would take the URL to different hosts, or nothing when they agree.
std::optional<std::string> read_apart_cause(std::string_view url) {
  const std::string_view authority = authority_of(url);
  // In the user information only a backslash moves the host; in the host everything listed.
  const std::size_t at = authority.rfind('@');
  const std::string_view user_info = at == std::string_view::npos ? std::string_view() : authority.substr(0, at);
  // The host as both readers see it once its escapes are decoded.
  const std::string host = model::percent_decode_bytes(at == std::string_view::npos ? authority : authority.substr(at + 1));
  for (const ReadApart& entry : read_apart) {
    const bool in_user_info = entry.byte == '\\' && user_info.find(entry.byte) != std::string_view::npos;
    if (in_user_info || host.find(entry.byte) != std::string::npos)
      return "the address holds " + std::string(entry.name) + " before its path, where web browsers and the HTTP "
             "client would read different hosts";
  }
  return std::nullopt;
}

}  // namespace

std::expected<RequestUrl, RequestUrlError> parse_request_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlCloser> handle(curl_url());
  if (!handle) return std::unexpected(RequestUrlError{"out of memory", std::nullopt});
  std::string text = cleaned(url);
  if (auto cause = read_apart_cause(text)) return std::unexpected(RequestUrlError{*std::move(cause), std::nullopt, true});
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_URLENCODE); rc != CURLUE_OK) {
    return std::unexpected(RequestUrlError{curl_url_strerror(rc), std::nullopt});
  }
  RequestUrl parsed;
  // The scheme's own port left out, so that one address has one text.
  parsed.text = url_part(handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT).value_or(text);
  parsed.scheme = url_part(handle.get(), CURLUPART_SCHEME).value_or("");
  if (parsed.scheme != "http" && parsed.scheme != "https") {
    return std::unexpected(RequestUrlError{"URL scheme is not allowed", parsed.text});
  }
  auto host = url_part(handle.get(), CURLUPART_HOST);
  if (!host || host->empty()) return std::unexpected(RequestUrlError{"URL has no host", parsed.text});
  parsed.host = *host;
  // The host as the user is shown it: an international name in its ASCII form, as it is looked up.
  parsed.shown_host = ascii_host(*host).value_or(*host);
  parsed.port = url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  return parsed;
}

std::optional<std::string> ascii_host(std::string_view host) {
  if (host.empty()) return std::nullopt;
  bool ascii = std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string lowered(host);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), text::ascii_lower);
    return lowered;
  }
  if (!json::is_valid_utf8(host)) return std::nullopt;
  char* converted = nullptr;
  int rc = idn2_to_ascii_8z(std::string(host).c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, decltype(&idn2_free)> owner(converted, &idn2_free);
  if (rc != IDN2_OK || converted == nullptr || *converted == '\0') return std::nullopt;
  return std::string(converted);
}

bool RequestUrl::same_origin(const RequestUrl& other) const {
  return scheme == other.scheme && port == other.port && text::equals_ascii_case_insensitive(host, other.host);
}

}  // namespace vorna::proxy::subscription
