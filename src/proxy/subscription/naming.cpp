#include "proxy/subscription/naming.hpp"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <memory>

#include "json/utf8.hpp"
#include "proxy/subscription/request_url.hpp"
#include "proxy/text/ascii.hpp"
#include "proxy/text/base64.hpp"
#include "model/white_space.hpp"

namespace vorna::proxy::subscription {
namespace {


bool is_printable_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 32 && byte <= 126);
  });
}

// The first header of that name, when its value is usable at all.
std::optional<std::string_view> first_printable(std::span<const HttpHeader> headers, std::string_view lower_name) {
  for (const auto& header : headers) {
    if (text::equals_ascii_lower(header.name, lower_name)) {
      if (!is_printable_ascii(header.value)) return std::nullopt;
      return header.value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> from_profile_title(std::string_view value) {
  std::string_view title = model::trim_white_space(value);
  if (title.empty()) return std::nullopt;
  constexpr std::string_view prefix = "base64:";
  if (!title.starts_with(prefix)) return std::string(title);
  auto decoded = text::decode_base64_standard(model::trim_white_space(title.substr(prefix.size())));
  if (!decoded || !json::is_valid_utf8(*decoded)) return std::nullopt;
  std::string_view decoded_title = model::trim_white_space(*decoded);
  if (decoded_title.empty()) return std::nullopt;
  return std::string(decoded_title);
}

std::optional<std::string> from_content_disposition(std::string_view value) {
  constexpr std::string_view key = "filename=";
  std::size_t at = value.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view file_name = value.substr(at + key.size());
  while (!file_name.empty() && file_name.front() == '"') file_name.remove_prefix(1);
  while (!file_name.empty() && file_name.back() == '"') file_name.remove_suffix(1);
  file_name = model::trim_white_space(file_name);
  if (file_name.empty()) return std::nullopt;
  return std::string(file_name);
}

// A host as the URL Standard serialises it for http(s): ASCII lower-cased, any other name
// through UTS #46 (non-transitional) to its ASCII form. Nothing when the name is refused.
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

}  // namespace

std::optional<std::string> subscription_name_from_headers(std::span<const HttpHeader> headers) {
  if (auto title = first_printable(headers, "profile-title")) {
    if (auto hint = from_profile_title(*title)) return hint;
  }
  if (auto disposition = first_printable(headers, "content-disposition")) {
    return from_content_disposition(*disposition);
  }
  return std::nullopt;
}

std::string subscription_name_from_url(std::string_view url) {
  if (auto parsed = parse_request_url(url)) {
    if (auto host = ascii_host(parsed->host)) return *host;
  }
  return "Sub " + std::string(json::utf8_prefix(json::to_valid_utf8(url), 30));
}

std::string choose_subscription_name(const std::optional<std::string>& caller_name,
                                     const std::optional<std::string>& header_hint, std::string_view url) {
  if (caller_name && !caller_name->empty()) return *caller_name;
  if (header_hint) return *header_hint;
  return subscription_name_from_url(url);
}

}  // namespace vorna::proxy::subscription
