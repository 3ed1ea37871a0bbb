#include "json/utf8.hpp"
#include "proxy/link_parser/common.hpp"
#include "proxy/link_parser/schemes.hpp"
#include "proxy/text/base64.hpp"
#include "model/percent.hpp"

namespace vorna::proxy::link_parser {
namespace {

constexpr std::string_view prefix = "ss://";

std::string link_name(std::string_view rest) {
  const auto hash = rest.find('#');
  if (hash == std::string_view::npos) return "SS Server";
  return model::percent_decode_string(rest.substr(hash + 1));
}

struct Credentials {
  std::string method;
  std::string password;
};

// "method:password" split at its first ":".
std::optional<Credentials> split_credentials(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return Credentials{std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

// The user information of the URL form: plain "method:password" with each part
// percent-encoded, or (SIP002) base64 of "method:password" in either alphabet, padding
// optional, its "=" possibly percent-encoded.
std::optional<Credentials> url_form_credentials(std::string_view userinfo) {
  if (const auto colon = userinfo.find(':'); colon != std::string_view::npos) {
    return Credentials{model::percent_decode_string(userinfo.substr(0, colon)),
                       model::percent_decode_string(userinfo.substr(colon + 1))};
  }
  const std::string unescaped = model::percent_decode_bytes(userinfo);
  auto decoded = text::decode_base64(unescaped, text::Base64Alphabet::url_safe, text::Base64Padding::optional);
  if (!decoded) decoded = text::decode_base64(unescaped, text::Base64Alphabet::standard, text::Base64Padding::optional);
  if (!decoded || !json::is_valid_utf8(*decoded)) return std::nullopt;
  return split_credentials(*decoded);
}

ParseResult parse_legacy_form(std::string_view link) {
  const std::string_view rest = link.substr(prefix.size());
  std::string name = link_name(rest);
  const std::string_view body = rest.substr(0, rest.find('#'));

  std::string credentials_text;
  std::string host_part;
  if (const auto at = body.find('@'); at != std::string_view::npos) {
    auto decoded = text::decode_base64_lenient(body.substr(0, at));
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    credentials_text = std::move(*decoded);
    host_part = std::string(body.substr(at + 1));
  } else {
    auto decoded = text::decode_base64_lenient(body);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    // The password may hold "@"; the host never does.
    const auto last_at = decoded->rfind('@');
    if (last_at == std::string::npos) return std::unexpected(std::string("Could not parse ss link"));
    credentials_text = decoded->substr(0, last_at);
    host_part = decoded->substr(last_at + 1);
  }
  auto credentials = split_credentials(credentials_text);
  if (!credentials) return std::unexpected(std::string("Invalid ss userinfo"));
  auto endpoint = split_host_port(host_part);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  return new_server(std::move(name), std::move(endpoint->first), endpoint->second, std::move(credentials->method),
                    std::move(credentials->password));
}

}  // namespace

ParseResult parse_shadowsocks_link(std::string_view link) {
  if (link.size() < prefix.size() || !link.starts_with(prefix)) return std::unexpected(std::string("Invalid ss link"));
  const auto url = text::parse_url(link);
  if (!url) return parse_legacy_form(link);

  const std::string_view rest = link.substr(prefix.size());
  std::string_view main = rest.substr(0, rest.find('#'));
  main = main.substr(0, main.find('?'));
  const auto at = main.find('@');
  if (at == std::string_view::npos) return parse_legacy_form(link);

  auto credentials = url_form_credentials(main.substr(0, at));
  if (!credentials) return std::unexpected(std::string("Invalid method:password in ss link"));
  std::string_view host_part = main.substr(at + 1);
  if (host_part.ends_with('/')) host_part.remove_suffix(1);  // SIP002 allows "host:port/?plugin=..."
  auto endpoint = split_host_port(host_part);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));

  const Query query(url->query ? text::parse_query_pairs(*url->query) : text::QueryPairs{});
  model::Server server = blank_server(model::Protocol::shadowsocks);
  server.name = link_name(rest);
  server.address = std::move(endpoint->first);
  server.port = endpoint->second;
  server.method = std::move(credentials->method);
  server.password = std::move(credentials->password);
  read_transport(query, server);
  read_security(query, server.tls);
  read_url_tls(query, server.tls, InsecureWords::one_or_true);
  return server;
}

}  // namespace vorna::proxy::link_parser
