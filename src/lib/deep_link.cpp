#include "lib/deep_link.hpp"

#include <algorithm>
#include <cctype>

#include "model/percent.hpp"
#include "proxy/text/ascii.hpp"
#include "proxy/text/url.hpp"

namespace vorna::shell {
namespace {

bool c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

constexpr std::string_view import_prefix = "vorna://import/";

}  // namespace

namespace {

bool is_import_link(std::string_view text) {
  return text.size() > import_prefix.size() &&
         proxy::text::equals_ascii_lower(text.substr(0, import_prefix.size()), import_prefix);
}

// An import link with its subscription URL's credentials left out.
std::string loggable_import_link(std::string_view text) {
  const std::string_view prefix = text.substr(0, import_prefix.size());
  // Every well-formed escape decoded, any other "%" kept: credentials next to a broken escape
  // are found all the same.
  const std::string subscription = model::percent_decode_bytes(text.substr(prefix.size()));
  const std::string shown = proxy::text::credential_free_url(subscription);
  if (shown == subscription) return std::string(text);
  return std::string(prefix) + model::percent_encode(shown);
}

}  // namespace

std::string loggable_link(std::string_view text) {
  if (is_import_link(text)) return loggable_import_link(text);
  // What is left of another text may read as an import link: its subscription is looked at too.
  std::string shown = proxy::text::credential_free_url(text);
  return is_import_link(shown) ? loggable_import_link(shown) : shown;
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
