#include "proxy/subscription/content.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/document.hpp"
#include "json/utf8.hpp"
#include "model/spare_room.hpp"
#include "model/white_space.hpp"
#include "proxy/link_parser/link_parser.hpp"
#include "proxy/text/base64.hpp"

namespace vorna::proxy::subscription {
namespace {

// A server is a large record: growing a list of them step by step costs more than the
// parsing itself, so room is made at once for as many as the text may hold, up to a bound
// that keeps junk of many tiny pieces from claiming much memory.
void reserve_for(std::vector<model::Server>& servers, std::size_t pieces) {
  constexpr std::size_t reserve_limit = 16384;
  servers.reserve(std::min(pieces, reserve_limit));
}

}  // namespace

ContentServers parse_json_subscription(std::string_view text, std::size_t max_servers) {
  std::vector<model::Server> servers;
  std::string_view trimmed = model::trim_white_space(text);
  auto parsed = json::parse_document(trimmed);
  if (!parsed) return servers;
  const nlohmann::json& document = *parsed;
  if (document.is_array()) {
    reserve_for(servers, document.size());
    for (const auto& element : document) {
      if (!element.is_object()) continue;
      // nlohmann::json keeps object keys sorted bytewise; dump() writes no white space.
      auto server = link_parser::parse_custom_json_server(element.dump());
      if (!server) continue;
      if (servers.size() == max_servers) return std::unexpected(TooManyServers{max_servers});
      servers.push_back(std::move(*server));
    }
  } else if (document.is_object()) {
    if (auto server = link_parser::parse_custom_json_server(trimmed)) servers.push_back(std::move(*server));
  }
  model::release_spare_room(servers);
  return servers;
}

std::optional<model::Server> ShareLinkLines::next() {
  while (!rest_.empty()) {
    std::size_t feed = rest_.find('\n');
    std::string_view line = rest_.substr(0, feed);
    rest_ = feed == std::string_view::npos ? std::string_view{} : rest_.substr(feed + 1);
    line = model::trim_white_space(line);  // also drops the carriage return of a CRLF
    if (line.empty() || line.front() == '#') continue;
    if (auto server = link_parser::parse_share_link(line)) return std::move(*server);
  }
  return std::nullopt;
}

ContentServers parse_subscription_content(std::string_view text, std::size_t max_servers) {
  std::string_view trimmed = model::trim_white_space(text);
  auto decoded = text::decode_base64_any(trimmed);
  std::string_view content = text;
  if (decoded && json::is_valid_utf8(*decoded)) content = *decoded;

  if (json::is_document(model::trim_white_space(content))) return parse_json_subscription(content, max_servers);

  // A list saved by an editor that writes a byte-order mark would lose its first link to it.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (content.starts_with(byte_order_mark)) content.remove_prefix(byte_order_mark.size());
  std::vector<model::Server> servers;
  reserve_for(servers, static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n')) + 1);
  ShareLinkLines lines(content);
  while (auto server = lines.next()) {
    if (servers.size() == max_servers) return std::unexpected(TooManyServers{max_servers});
    servers.push_back(std::move(*server));
  }
  model::release_spare_room(servers);
  return servers;
}

}  // namespace vorna::proxy::subscription
