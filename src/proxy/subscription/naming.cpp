#include "proxy/subscription/naming.hpp"

#include <algorithm>

#include "json/utf8.hpp"
#include "model/percent.hpp"
#include "proxy/subscription/header_parameters.hpp"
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

// The naming rule for a file name: double quotes at both ends and then white space removed;
// an empty result names nothing.
std::optional<std::string> file_name_hint(std::string_view file_name) {
  while (!file_name.empty() && file_name.front() == '"') file_name.remove_prefix(1);
  while (!file_name.empty() && file_name.back() == '"') file_name.remove_suffix(1);
  file_name = model::trim_white_space(file_name);
  if (file_name.empty()) return std::nullopt;
  return std::string(file_name);
}

// An RFC 8187 ext-value ("UTF-8'en'%E2%82%AC%20rates") as UTF-8: the charset UTF-8 or
// ISO-8859-1 (any case), an optional language, then the percent-encoded bytes. Nothing for
// another charset, a broken escape, or bytes that are not text in their charset.
std::optional<std::string> decode_ext_value(std::string_view value) {
  std::size_t charset_end = value.find('\'');
  if (charset_end == std::string_view::npos) return std::nullopt;
  std::size_t language_end = value.find('\'', charset_end + 1);
  if (language_end == std::string_view::npos) return std::nullopt;
  const std::string_view charset = value.substr(0, charset_end);
  const bool utf8 = text::equals_ascii_lower(charset, "utf-8");
  if (!utf8 && !text::equals_ascii_lower(charset, "iso-8859-1")) return std::nullopt;

  std::string bytes;
  const std::string_view encoded = value.substr(language_end + 1);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] != '%') {
      bytes += encoded[i];
      continue;
    }
    if (i + 2 >= encoded.size()) return std::nullopt;
    const int high = model::hex_value(encoded[i + 1]);
    const int low = model::hex_value(encoded[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (utf8) {
    if (!json::is_valid_utf8(bytes)) return std::nullopt;
    return bytes;
  }
  std::string latin1;  // each byte is the code point of the same number
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      latin1 += c;
    } else {
      latin1 += static_cast<char>(0xC0 | (byte >> 6));
      latin1 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return latin1;
}

// The file name of a Content-Disposition value as RFC 6266 reads it: parameters split at ";"
// outside quoted strings, names without regard to case, "filename*" (RFC 8187) preferred over
// "filename", the first of each counting; then the naming rule.
std::optional<std::string> from_content_disposition(std::string_view value) {
  std::optional<std::string> plain;
  std::optional<std::string> extended;
  bool extended_seen = false;
  // A bare "filename=..." without a disposition type is common enough to read as well.
  const std::string_view type = value.substr(0, value.find(';'));
  const std::string with_type = type.find('=') == std::string_view::npos ? std::string(value) : ";" + std::string(value);
  for (const auto& parameter : header_parameters(with_type)) {
    std::string_view name = parameter.name;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (text::equals_ascii_lower(name, "filename*") && !extended_seen) {
      extended_seen = true;
      extended = decode_ext_value(model::trim_white_space(parameter.value));
    } else if (text::equals_ascii_lower(name, "filename") && !plain) {
      plain = parameter.value;
    }
  }
  if (extended) {
    if (auto hint = file_name_hint(*extended)) return hint;
  }
  if (plain) return file_name_hint(*plain);
  return std::nullopt;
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
