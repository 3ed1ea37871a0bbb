#include "lib/deep_link.hpp"

#include <algorithm>
#include <cctype>

namespace vorna::shell {
namespace {

bool c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

constexpr std::string_view import_prefix = "vorna://import/";
constexpr std::string_view hidden_user_info = "***";

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every well-formed escape decoded; a "%" that starts none stays as it is, so that credentials
// next to a broken escape are still found.
std::string percent_decode_lenient(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// What the page's encodeURIComponent leaves as it is.
std::string percent_encode_component(std::string_view text) {
  static constexpr std::string_view kept = "-_.!~*'()";
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 0x0F];
    }
  }
  return out;
}

// `url` with its user information replaced, or nothing when it has none.
std::optional<std::string> hide_user_info(std::string_view url) {
  const auto user_info = url_user_info(url);
  if (!user_info) return std::nullopt;
  const auto start = static_cast<std::size_t>(user_info->data() - url.data());
  std::string out(url.substr(0, start));
  out += hidden_user_info;
  out += url.substr(start + user_info->size());
  return out;
}

}  // namespace

std::optional<std::string_view> url_user_info(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
    return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  std::size_t start = colon + 1;
  while (start < url.size() && (url[start] == '/' || url[start] == '\\')) ++start;
  const std::size_t end = std::min(url.find_first_of("/\\?#", start), url.size());
  const std::size_t at = url.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  return url.substr(start, at);
}

std::string loggable_link(std::string_view text) {
  std::string shown = hide_user_info(text).value_or(std::string(text));
  if (shown.size() <= import_prefix.size() || !equals_ascii_lower(std::string_view(shown).substr(0, import_prefix.size()), import_prefix))
    return shown;
  const std::string subscription = percent_decode_lenient(std::string_view(shown).substr(import_prefix.size()));
  const auto hidden = hide_user_info(subscription);
  if (!hidden) return shown;
  return shown.substr(0, import_prefix.size()) + percent_encode_component(*hidden);
}

std::optional<std::string> serialise_deep_link(std::string_view text, std::string_view scheme) {
  while (!text.empty() && c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && c0_or_space(text.back())) text.remove_suffix(1);
  std::string link;
  link.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') link += c;

  const auto colon = link.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(link[0]))) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(link[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    link[i] = static_cast<char>(std::tolower(c));
  }
  if (std::string_view(link).substr(0, colon) != scheme) return std::nullopt;
  return link;
}

std::optional<std::string> DeepLinks::record(std::span<const std::string> args, std::string_view scheme) {
  if (args.size() != 2) return std::nullopt;
  auto link = serialise_deep_link(args[1], scheme);
  if (link) current_ = std::vector<std::string>{*link};
  return link;
}

nlohmann::json DeepLinks::current() const {
  if (!current_) return nullptr;
  return *current_;
}

}  // namespace vorna::shell
