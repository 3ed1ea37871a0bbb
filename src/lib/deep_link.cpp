#include "lib/deep_link.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "model/percent.hpp"
#include "proxy/text/ascii.hpp"

namespace vorna::shell {
namespace {

bool c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

constexpr std::string_view import_prefix = "vorna://import/";
constexpr std::string_view hidden_user_info = "***";

// The text before and after the user information of `url`, or nothing when it has none.
std::optional<std::pair<std::string_view, std::string_view>> around_user_info(std::string_view url) {
  const auto user_info = url_user_info(url);
  if (!user_info) return std::nullopt;
  const auto start = static_cast<std::size_t>(user_info->data() - url.data());
  return std::pair{url.substr(0, start), url.substr(start + user_info->size())};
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
  std::string shown(text);
  if (const auto around = around_user_info(text))
    shown = std::string(around->first) + std::string(hidden_user_info) + std::string(around->second);
  const std::string_view prefix = std::string_view(shown).substr(0, import_prefix.size());
  if (shown.size() == prefix.size() || !proxy::text::equals_ascii_lower(prefix, import_prefix)) return shown;
  // Every well-formed escape decoded, any other "%" kept: credentials next to a broken escape
  // are found all the same.
  const std::string subscription = model::percent_decode_bytes(std::string_view(shown).substr(prefix.size()));
  const auto around = around_user_info(subscription);
  if (!around) return shown;
  return std::string(prefix) + model::percent_encode(around->first) + std::string(hidden_user_info) +
         model::percent_encode(around->second);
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
