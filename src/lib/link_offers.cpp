#include "lib/link_offers.hpp"

#include <algorithm>

#include "json/utf8.hpp"
#include "model/percent.hpp"
#include "proxy/subscription/request_url.hpp"
#include "proxy/text/ascii.hpp"

namespace vorna::shell {
namespace {

constexpr std::string_view import_prefix = "vorna://import/";

bool is_default_port(const proxy::subscription::RequestUrl& url) {
  return (url.scheme == "http" && url.port == "80") || (url.scheme == "https" && url.port == "443");
}

LinkOffer read_offer(const std::string& address) {
  LinkOffer offer;
  auto parsed = proxy::subscription::parse_request_url(address);
  if (!parsed) {
    offer.kind = parsed.error().read_apart ? LinkOffer::Kind::read_apart : LinkOffer::Kind::no_address;
    offer.error = "The link is not offered: " + parsed.error().cause;
    return offer;
  }
  offer.url = parsed->text;
  offer.name = parsed->shown_host;
  offer.host = is_default_port(*parsed) ? parsed->shown_host : parsed->shown_host + ":" + parsed->port;
  return offer;
}

}  // namespace

std::optional<std::string> import_link_address(std::string_view link) {
  if (link.size() <= import_prefix.size() ||
      !proxy::text::equals_ascii_lower(link.substr(0, import_prefix.size()), import_prefix))
    return std::nullopt;
  const std::string_view rest = link.substr(import_prefix.size());
  if (rest.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') continue;
    if (i + 2 >= rest.size() || model::hex_value(rest[i + 1]) < 0 || model::hex_value(rest[i + 2]) < 0)
      return std::nullopt;
  }
  std::string address = model::percent_decode_bytes(rest);
  if (!json::is_valid_utf8(address)) return std::nullopt;
  return address;
}

LinkTaken LinkOffers::take(std::string_view link) {
  const auto address = import_link_address(link);
  if (!address) return LinkTaken::not_import;
  LinkOffer offer = read_offer(*address);
  // An offer is known by the address it fetches, a refusal by the text it refuses.
  const std::string& key = offer.kind == LinkOffer::Kind::offer ? offer.url : *address;
  if (known_.contains(key)) return LinkTaken::known;
  if (waiting_.size() >= max_waiting) return LinkTaken::full;
  known_.insert(key);
  offer.id = next_id_++;
  const bool refused = offer.kind != LinkOffer::Kind::offer;
  waiting_.push_back(std::move(offer));
  return refused ? LinkTaken::refused : LinkTaken::offered;
}

nlohmann::json LinkOffers::waiting() const {
  nlohmann::json list = nlohmann::json::array();
  for (const LinkOffer& offer : waiting_) {
    if (offer.kind == LinkOffer::Kind::offer) {
      list.push_back({{"id", offer.id}, {"url", offer.url}, {"host", offer.host}, {"name", offer.name}});
    } else {
      const char* refused = offer.kind == LinkOffer::Kind::read_apart ? "read_apart" : "no_address";
      list.push_back({{"id", offer.id}, {"refused", refused}, {"error", offer.error}});
    }
  }
  return list;
}

std::optional<std::string> LinkOffers::answer(std::uint32_t id, bool add) {
  const auto found = std::ranges::find(waiting_, id, &LinkOffer::id);
  if (found == waiting_.end()) return std::nullopt;
  std::optional<std::string> url;
  if (add && found->kind == LinkOffer::Kind::offer) url = std::move(found->url);
  waiting_.erase(found);
  return url;
}

}  // namespace vorna::shell
